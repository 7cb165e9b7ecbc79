#include "platform/cursor_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klav {
namespace {

TEST(CursorReply, TakesTheRepliesOutAndLeavesTheKeys) {
  struct Case {
    std::string bytes;
    std::string left;
    bool have_position;
    int row, column;
    bool fenced;
  };
  const std::vector<Case> cases = {
      {"\033[12;40R\033[?62;22c", "", true, 12, 40, true},
      {"\033[1;1R", "", true, 1, 1, false},
      // Keys typed before, between and after the replies stay, in order.
      {"a\033[3;7Rb\033[?1;2cc", "abc", true, 3, 7, true},
      // An arrow key is not a reply; Shift+F3's CSI 1;2R looks like one,
      // but only the first position counts.
      {"\033[A\033[5;6R\033[1;2R\033[?6c", "\033[A\033[1;2R", true, 5, 6, true},
      // Incomplete: kept for the bytes still to come.
      {"\033[12;4", "\033[12;4", false, 0, 0, false},
      {"\033[?62", "\033[?62", false, 0, 0, false},
      // Device attributes without the question mark are no fence.
      {"\033[62c", "\033[62c", false, 0, 0, false},
      {"\033[;R", "\033[;R", false, 0, 0, false},
      {"x", "x", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    CursorReplies replies;
    take_cursor_replies(bytes, replies);
    EXPECT_EQ(bytes, c.left) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(replies.have_position, c.have_position) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(replies.row, c.row) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(replies.column, c.column) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(replies.fenced, c.fenced) << ::testing::PrintToString(c.bytes);
  }
}

TEST(CursorReply, AReplyInPiecesIsTakenOnceWhole) {
  std::string bytes = "\033[2";
  CursorReplies replies;
  take_cursor_replies(bytes, replies);
  EXPECT_FALSE(replies.have_position);
  bytes += "4;80R";
  take_cursor_replies(bytes, replies);
  EXPECT_TRUE(replies.have_position);
  EXPECT_EQ(replies.row, 24);
  EXPECT_EQ(replies.column, 80);
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace klav
