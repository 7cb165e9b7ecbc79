/*
 * Answers a failed line read by writing the marker, then tells the caller whether input is left to
 * retry.
 */
#include "filter/recovery.h"

#include "termination/break_keys.h"
#include "termination/run_end.h"

namespace klav {

bool Recovery::recover(RunContext& run, const KlavError& error, bool made_progress) {
  run.error_pending = true;
  stalled_ = made_progress ? 0 : stalled_ + 1;
  // The third stalled failure in a row ends the run here, before its marker is written.
  if (stalled_ == MAX_STALLED_ATTEMPTS) report_fatal_error(run, error);
  check_break(run);
  run.printer.print_text(OUTPUT_FILE, LOST_PART_MARKER);
  const bool input_left = !run.files.at_end_of_file(INPUT_FILE);
  run.error_pending = false;
  return input_left;
}

}  // namespace klav
