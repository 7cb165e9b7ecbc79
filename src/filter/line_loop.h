// The line loop: reads every line of file 1, cuts the blanks (0x20) from its
// end, writes it with CR LF to file 2, and rewrites one progress line on the
// console for it. A read that fails is handed to the overlong-line recovery;
// every other error leaves the loop for the fatal report.
#pragma once

#include "termination/run_context.h"

namespace klav {

// Returns when the input is exhausted; both files stay open.
void run_line_loop(RunContext& run);

}  // namespace klav
