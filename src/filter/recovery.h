// The overlong-line recovery: when the read of a line fails, the lost-part
// marker goes to the output file in place of what the failed read consumed,
// and the read is made again from where the input now stands. Nothing that
// happens during the recovery is trapped: an error there is fatal.
#pragma once

#include <string_view>

#include "termination/error.h"
#include "termination/run_context.h"

namespace klav {

// 54 bytes; 0xF1 is the plus-minus sign of code page 437.
inline constexpr std::string_view LOST_PART_MARKER = "*** KLAV - part of long line (>\xF1" "23000 bytes) lost *** ";

// Failed reads in a row that consumed nothing before the last one is fatal:
// a failing disk or device would otherwise fail for ever.
inline constexpr int MAX_STALLED_ATTEMPTS = 3;

// The recovery for the failed attempts at one line.
class Recovery {
 public:
  // Handles one failed read. True: make the read again. False: the input
  // is exhausted and the line loop ends, the marker last in the output.
  bool recover(RunContext& run, const KlavError& error, bool made_progress);

 private:
  int stalled_ = 0;
};

}  // namespace klav
