// Everything one run of the program holds: the platform, the working space,
// standard output and the console, the file table, the printer, the console
// kinds found at the start, and the current error. Created once, at the
// start; every Part of the run works through it.
#pragma once

#include <cstddef>
#include <memory>

#include "console/console.h"
#include "platform/platform.h"
#include "print/printer.h"
#include "console/printer_copy.h"
#include "console/standard_output.h"
#include "files/text_file.h"
#include "files/working_space.h"

namespace klav {

inline constexpr int INPUT_FILE = 1;
inline constexpr int OUTPUT_FILE = 2;

enum class CurrentError { none, error_code, break_stop };

struct RunContext {
  explicit RunContext(Platform& platform, std::size_t working_space = DEFAULT_WORKING_SPACE);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& platform;
  // Decided once, before anything is printed.
  const bool stdin_is_console;
  const bool stdout_is_console;
  WorkingSpace space;
  StandardOutput standard_output;
  PrinterCopy printer_copy;
  std::unique_ptr<Console> console;
  FileTable files;
  Printer printer;
  CurrentError current_error = CurrentError::none;
};

}  // namespace klav
