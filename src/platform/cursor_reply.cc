/*
 * Makes one forward scan over the CSI sequences in a buffer that the caller may extend and pass
 * again.
 */
#include "platform/cursor_reply.h"

#include <cstdio>

namespace klav {

void take_cursor_replies(std::string& bytes, CursorReplies& replies) {
  for (std::size_t at = bytes.find("\033["); at != std::string::npos; at = bytes.find("\033[", at)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?')) {
      ++end;
    }
    if (end == bytes.size()) return;  // not complete yet
    const std::string body = bytes.substr(at + 2, end - at - 2);
    int row = 0;
    int column = 0;
    if (bytes[end] == 'R' && !replies.have_position && std::sscanf(body.c_str(), "%d;%d", &row, &column) == 2) {
      replies.row = row;
      replies.column = column;
      replies.have_position = true;
    } else if (bytes[end] == 'c' && !body.empty() && body[0] == '?') {
      replies.fenced = true;
    } else {
      // The search goes on from the byte that ended the parameters, as it may be the ESC of the
      // next reply; with at unchanged, find would return this sequence for ever.
      at = end;
      continue;
    }
    bytes.erase(at, end + 1 - at);
  }
}

}  // namespace klav
