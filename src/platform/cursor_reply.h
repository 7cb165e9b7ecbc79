// The terminal's replies to the cursor query: the position, ESC [ row ; col
// R, and the device attributes behind it, ESC [ ? ... c, which every
// terminal sends and so ends the wait. take_cursor_replies cuts the whole
// replies out of the bytes that came from the terminal and leaves the rest,
// keys typed meanwhile, in place; an incomplete reply at the end stays too,
// for more bytes to complete it.
#pragma once

#include <string>

namespace klav {

struct CursorReplies {
  bool have_position = false;  // only the first position counts
  int row = 0;
  int column = 0;
  bool fenced = false;  // the device attributes came
};

void take_cursor_replies(std::string& bytes, CursorReplies& replies);

}  // namespace klav
