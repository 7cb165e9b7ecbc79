// The fixed texts of the progress line, for the line loop's general path
// and for its fast lane alike: "Processing line", "with length", "into
// length" and the ten blanks at its end, each in storage of a short item
// so that it moves whole.
// Its names are internal to the one file that includes it,
// filter/line_loop.cc, so that the compiler sees the loop and its lane
// whole, as one unit.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

namespace klav {
namespace {

// The fixed texts of the progress line, in storage of a short item each.
constexpr char PROCESSING_LINE[SHORT_ITEM] = "Processing line";
constexpr char WITH_LENGTH[SHORT_ITEM] = "with length";
constexpr char INTO_LENGTH[SHORT_ITEM] = "into length";

constexpr ShortItem item(const char (&text)[SHORT_ITEM]) { return ShortItem(text, std::char_traits<char>::length(text)); }

// The blanks that end every progress line.
constexpr std::int16_t PROGRESS_BLANKS = 10;
constexpr char TEN_BLANKS[SHORT_ITEM] = "          ";

constexpr ProgressTexts PROGRESS_TEXTS{item(PROCESSING_LINE), item(WITH_LENGTH), item(INTO_LENGTH), item(TEN_BLANKS)};

}  // namespace
}  // namespace klav
