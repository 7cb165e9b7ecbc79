/* A floor below klav's work, for the benchmark: floor IN OUT copies IN to
 * OUT in blocks of 1 MiB, finds every CR with a wide scan, and for each one
 * writes a fixed text of 50 bytes with a counted-up decimal number to
 * standard output, gathered in 256 KiB. It cuts nothing and looks at no
 * blank, so no program that does klav's job can be faster. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

enum { READ_BLOCK = 1 << 20, PROGRESS_BLOCK = 256 << 10, TEXT = 50 };

static char input[READ_BLOCK];
static char progress[PROGRESS_BLOCK + 64];
static size_t progress_fill;
/* The counter as text, right-aligned in its field. */
static char counter[20] = "                  0";

static void write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put <= 0) _exit(1);
    data += put;
    size -= (size_t)put;
  }
}

static void count_up(void) {
  int i = (int)sizeof counter - 2;
  while (counter[i] == '9') counter[i--] = '0';
  counter[i] = counter[i] == ' ' ? '1' : (char)(counter[i] + 1);
}

static void one_line(void) {
  static const char text[TEXT + 1] = "Processing line                    with length 12 ";
  count_up();
  if (progress_fill + TEXT > PROGRESS_BLOCK) {
    write_all(1, progress, progress_fill);
    progress_fill = 0;
  }
  memcpy(progress + progress_fill, text, TEXT);
  memcpy(progress + progress_fill + 16, counter, sizeof counter - 1);
  progress_fill += TEXT;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static void scan_avx2(const char *p, size_t size) {
  const __m256i cr = _mm256_set1_epi8('\r');
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    uint32_t mask = (uint32_t)_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(p + i)), cr));
    for (; mask != 0; mask &= mask - 1) one_line();
  }
  for (; i < size; ++i) {
    if (p[i] == '\r') one_line();
  }
}
#endif

static void scan(const char *p, size_t size) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    scan_avx2(p, size);
    return;
  }
#endif
  for (const char *end = p + size; (p = memchr(p, '\r', (size_t)(end - p))) != NULL; ++p) one_line();
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor IN OUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    perror("floor");
    return 1;
  }
  ssize_t got;
  while ((got = read(in, input, sizeof input)) > 0) {
    scan(input, (size_t)got);
    write_all(out, input, (size_t)got);
  }
  write_all(1, progress, progress_fill);
  return close(out) == 0 ? 0 : 1;
}
