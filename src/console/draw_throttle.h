// When a console on a terminal brings the terminal up to date: at most
// about 60 times a second. The clock is looked at only every few hundred
// prints, so that a print costs a count; a caller that prints nothing for
// a while (a long read) asks due() itself.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace klav {

// Milliseconds between two draws: about 60 a second.
inline constexpr std::uint64_t DRAW_INTERVAL_MS = 16;
// Prints between two looks at the clock.
inline constexpr unsigned PRINTS_PER_CLOCK_CHECK = 256;

class DrawThrottle {
 public:
  // The first draw is due at once.
  explicit DrawThrottle(Platform& platform) : platform_(platform) {}

  // Counts prints; true when it is time to draw.
  bool count(unsigned prints = 1) {
    prints_ += prints;
    if (prints_ < PRINTS_PER_CLOCK_CHECK) return false;
    prints_ = 0;
    return due();
  }
  bool due() { return !drawn_once_ || platform_.milliseconds() - last_draw_ >= DRAW_INTERVAL_MS; }
  void drawn() {
    last_draw_ = platform_.milliseconds();
    drawn_once_ = true;
  }

 private:
  Platform& platform_;
  std::uint64_t last_draw_ = 0;
  unsigned prints_ = 0;
  bool drawn_once_ = false;
};

}  // namespace klav
