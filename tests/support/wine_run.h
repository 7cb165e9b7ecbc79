// klav.exe, the Windows build, run under Wine for the end-to-end tests:
// the build that CMake was given as KLAV_WINDOWS_EXE, a Wine prefix beside
// it (its folder's wine-prefix/, or WINEPREFIX where that is set), the
// Wine server and the prefix brought up once for a test process, the
// prefix's DOS devices pointed at the test's files, and runs of either
// build with standard output redirected.
//
// Wine's own services must be running before a run whose standard streams
// are the test's: a service started by that run would inherit them and
// hold them open after it (CTest then waits for ever). start_wine() starts
// them with every stream on /dev/null, and a lock keeps two test processes
// from making one prefix at once.
#pragma once

#include <string>

namespace klav::testing {

// Why klav.exe cannot be run here, empty when it can.
std::string wine_unavailable();

// Brings the Wine server and the prefix up, once a process; why not, empty
// when they are up.
std::string start_wine();

// The prefix's folder.
std::string wine_prefix();

// The shell command that runs klav.exe under Wine with args (shell words),
// in the UTF-8 locale that linux_command() gives the Linux build.
std::string windows_command(const std::string& args);
// The same for the Linux build.
std::string linux_command(const std::string& args);

// The shell command for a tmux pane: the pane cleared first, since Wine's
// console draws from the top whatever the terminal's cursor is, and the
// shell left alive by the SIGINT that Ctrl+C is under Wine.
std::string in_a_cleared_pane(const std::string& command);

// A DOS device of the prefix ("t:" a drive, "lpt1" the printer port)
// pointing at target while it lives; an entry already there is replaced.
class DosDevice {
 public:
  DosDevice(const std::string& name, const std::string& target);
  ~DosDevice();
  DosDevice(const DosDevice&) = delete;
  DosDevice& operator=(const DosDevice&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string link_;
  bool ok_ = false;
};

// A run that ended, by a shell command in dir with standard input from
// /dev/null and standard output (standard error with it) into a file or a
// pipe that cat reads: its exit code and what standard output got.
enum class Redirect { file, pipe };
struct RedirectedRun {
  int exit_code = -1;
  std::string console;
};
RedirectedRun run_redirected(const std::string& dir, const std::string& command, Redirect redirect);

// The same started in the background; its process id, 0 when it did not
// start. Standard output goes into dir's file console_name.
long start_redirected(const std::string& dir, const std::string& command, const std::string& console_name);

}  // namespace klav::testing
