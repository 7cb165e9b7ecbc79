// Everything one run of the program holds: the platform, the requests that
// reach it from outside, the working space, standard output and the
// console, the file table, the printer, the console kinds found at the
// start, and the current error. Made once, at the start, by the unit that
// builds the program; every part of the run works through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "console/console_choice.h"
#include "console/printer_copy.h"
#include "console/standard_output.h"
#include "files/text_file.h"
#include "files/working_space.h"
#include "platform/platform.h"
#include "print/printer.h"

namespace klav {

inline constexpr int INPUT_FILE = 1;
inline constexpr int OUTPUT_FILE = 2;

// The requests of the keys and the signals. The keyboard watcher's thread
// and the signal handlers only set them; the run acts on them at its check
// points. Every run starts with none. Of the signals these are only the
// notices that bring the run to its check point, cleared as it acts on
// them; what the signals left behind is the platform's (the stop's cause
// is Platform::stop_cause).
struct Requests {
  static constexpr unsigned BREAK = 1u << 0;
  static constexpr unsigned STOP = 1u << 1;       // a stop signal came: the run ends by it
  static constexpr unsigned PAUSE = 1u << 2;
  static constexpr unsigned SUSPEND = 1u << 3;    // the suspend key or signal
  static constexpr unsigned CONTINUED = 1u << 4;  // going on after a stop
  static constexpr unsigned RESIZED = 1u << 5;    // the terminal changed its size
  // Found in the terminal's foreground again without a stop (fg of a job
  // that runs in the background): no signal tells it.
  static constexpr unsigned FOREGROUND = 1u << 6;
  std::atomic<unsigned> pending{0};
  std::atomic<bool> printer_copy{false};

  bool any() const { return pending.load(std::memory_order_relaxed) != 0; }
};

struct RunContext {
  RunContext(Platform& platform, ConsoleChoice choose_console,
             std::size_t working_space = DEFAULT_WORKING_SPACE);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& platform;
  // Judged before anything is printed, and again where the run goes on
  // after a stop or is found in the terminal's foreground again.
  bool stdin_is_console;
  bool stdout_is_console;
  // Standard output is a pipe: its reader may use the terminal too (a
  // pager), so the run leaves the terminal's settings and keys alone.
  // Decided once.
  const bool terminal_shared;
  // When the run next looks whether it is in the foreground again, while
  // it holds less of the terminal than it could.
  std::uint64_t next_foreground_look = 0;
  Requests requests;
  WorkingSpace space;
  StandardOutput standard_output;
  PrinterCopy printer_copy;
  std::unique_ptr<Console> console;
  FileTable files;
  Printer printer;
  // The current error: set by an error raised or by the break stop, none
  // again when the recovery goes on and at the normal end. The key prompt
  // at an abnormal stop depends on it.
  bool error_pending = false;
  // Who listens to the keyboard while it is watched.
  Platform::KeyListener* key_listener = nullptr;
};

// Another console takes over from the run's console, going on from its row
// in progress.
void replace_console(RunContext& run, std::unique_ptr<Console> console);

}  // namespace klav
