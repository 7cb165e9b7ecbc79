// klav IN OUT: cuts the trailing blanks from every line of IN and writes the
// lines, each ended by CR LF, to OUT.
#include "control/program.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  klav::PosixPlatform platform(argc, argv);
  klav::run_program(platform);
}
