/*
 * Converts the text of a cut position to a Position and back, so that different spellings of one
 * position come out as the same text. parse follows strtol's end pointer through offset, repeats,
 * skip and flags; text leaves out what is at its default. "0x10:1:5+n" parses to offset 16 with
 * one cut and no skip or anchor, and is written as "16".
 */
#include "search/position.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace quorlix::search {

std::optional<Position> Position::parse(std::string_view view) {
  // The proxy's own steps, on a terminated copy: strtol reads as much as it can.
  const std::string text(view);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  Position position;
  char* end = nullptr;
  errno = 0;
  position.offset = std::strtol(text.c_str(), &end, 0);
  if (errno == ERANGE) return std::nullopt;
  long repeats = 0;
  while (*end == ':') {
    // The first number is the repeats and may not be 0; the second is the skip and may. A third
    // ':' is left unread and refused below.
    const long value = std::strtol(end + 1, &end, 0);
    if (value < 0 || value > INT_MAX) return std::nullopt;
    if (repeats == 0) {
      if (value == 0) return std::nullopt;
      repeats = value;
    } else {
      position.skip = value;
      break;
    }
  }
  if (*end == '+') {
    switch (end[1]) {
      case 's':
      case 'h':
        position.anchor = end[1];
        break;
      case 'n':
        break;
      default:
        return std::nullopt;
    }
    // end[1] was a letter, so end[2] is at worst the terminator.
    switch (end[2]) {
      case 'e':
      case 'm':
      case 'r':
      case 's':
        position.place = end[2];
        break;
      default:
        break;  // the proxy reads no further
    }
  } else if (*end != '\0') {
    return std::nullopt;
  }
  position.repeats = repeats == 0 ? 1 : repeats;
  // A single cut moves by no skip.
  if (position.repeats == 1) position.skip = 0;
  return position;
}

std::string Position::text() const {
  std::string out = fmt::format("{}", offset);
  if (repeats > 1) {
    out += fmt::format(":{}", repeats);
    if (skip != 0) out += fmt::format(":{}", skip);
  }
  if (anchor != 0 || place != 0) {
    out += '+';
    out += anchor != 0 ? anchor : 'n';
    if (place != 0) out += place;
  }
  return out;
}

}  // namespace quorlix::search
