// The ends of a run. Each one closes every file first, so the output file
// holds everything written before it, then leaves the console as it was
// found and ends the process with exit code 0 (a stop by signal ends by
// that signal). None of them returns.
#pragma once

#include "termination/error.h"
#include "termination/run_context.h"

namespace klav {

// The normal end: nothing printed, no key prompt.
[[noreturn]] void end_program(RunContext& run);

// Writes the one-line report of error to standard output, straight, not
// through the print rules: CR LF, the message, " in line 0 of module KLAV
// at address SSSS:OOOO", CR LF. Then the abnormal stop.
[[noreturn]] void report_fatal_error(RunContext& run, const KlavError& error);

// After the report or the break: files closed (a failure here is not
// reported again), the key prompt when standard input and standard output
// are both the console, exit code 0; a stop signal that cuts the prompt
// short ends the process by itself at its exit, as every stop that no end
// of the run acted on does.
[[noreturn]] void abnormal_stop(RunContext& run);

// A stop signal: files closed with everything written, the console as
// found, no key prompt; then the process ends by the stop.
[[noreturn]] void stop_by_signal(RunContext& run, StopCause cause);

// The byte 7 to standard output.
void sound_bell(RunContext& run);

}  // namespace klav
