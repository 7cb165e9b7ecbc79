// klav IN OUT: cuts the trailing blanks from every line of IN and writes the
// lines, each ended by CR LF, to OUT.
#include "control/program.h"

#if defined(_WIN32)
#include "platform/windows_platform.h"

int main() {
  // The command line is read from the system, in UTF-16.
  klav::WindowsPlatform platform;
  klav::run_program(platform);
}
#else
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  klav::PosixPlatform platform(argc, argv);
  klav::run_program(platform);
}
#endif
