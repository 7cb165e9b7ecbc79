// What the program asks of a compiler beyond the standard, in one place,
// with what another compiler is given in its place. GCC and clang take the
// attributes and the vector type; another compiler builds the same program
// without them, and the CPU paths of files/line_scan.h, whose target
// attributes it lacks too, fall back to the plain one there.
#pragma once

#if defined(__GNUC__)
// A lambda inlined wherever it is called, as [[gnu::always_inline]] makes
// a function.
#define KLAV_INLINE_LAMBDA __attribute__((always_inline))
// Vectors of bytes as a type of their own, held in a vector register.
#define KLAV_HAVE_VECTOR_TYPES 1
#else
#define KLAV_INLINE_LAMBDA
#define KLAV_HAVE_VECTOR_TYPES 0
#endif
