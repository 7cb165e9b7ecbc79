// The scan at the heart of the line reader: the first byte in a block that
// the line rules must look at (CR, LF, NUL and, on a disk file, 0x1A).
#pragma once

namespace klav {

const char* find_line_byte(const char* begin, const char* end, bool eof_byte_ends_data);

}  // namespace klav
