// The driver: banner, the two names from the command tail and their
// checks, the announcement, both files opened, the line loop, the closing
// message and the end. It never returns: every run ends in one of the ends
// of the termination unit, and an error raised on the way leaves it for the
// fatal report.
#pragma once

#include "termination/run_context.h"

namespace klav {

inline constexpr const char* BANNER_LINE_1 = "KLAV - Endblankfeger";
inline constexpr const char* BANNER_LINE_2 = "Cuts trailing blanks from every line of a text file";
// « and » are 0xAE and 0xAF in code page 437.
inline constexpr const char* SYNTAX_MESSAGE = "Syntax: KLAV \xAEinput_file_name\xAF \xAEoutput_file_name\xAF";

[[noreturn]] void drive(RunContext& run);

}  // namespace klav
