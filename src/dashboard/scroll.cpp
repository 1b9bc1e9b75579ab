/*
 * Computes scroll offsets without storing any: the caller passes the current offset and sizes and
 * gets the new offset back.
 */
#include "dashboard/scroll.hpp"

#include <algorithm>

namespace quorlix::dashboard {
namespace {

constexpr int kWheelStep = 3;

int within(int offset, int max) { return std::clamp(offset, 0, max); }

}  // namespace

// With 37 lines on 24 rows the limit is 13. Content that fits gives 0, which also keeps the bounds
// in order, as std::clamp requires.
int maxScrollOffset(int contentHeight, int rows) { return std::max(contentHeight - rows, 0); }

int clampScrollOffset(int offset, int contentHeight, int rows) {
  return within(offset, maxScrollOffset(contentHeight, rows));
}

int scrollByKey(ScrollKey key, int offset, int contentHeight, int rows) {
  const int max = maxScrollOffset(contentHeight, rows);
  // A page key moves half a screen, rounded down: 12 lines for 25 rows, and none for a single row.
  const int half = rows / 2;
  switch (key) {
    case ScrollKey::Up:
      return within(offset - 1, max);
    case ScrollKey::Down:
      return within(offset + 1, max);
    case ScrollKey::PageUp:
      return within(offset - half, max);
    case ScrollKey::PageDown:
      return within(offset + half, max);
    case ScrollKey::Home:
      return 0;
    case ScrollKey::End:
      return max;
  }
  return offset;
}

int scrollByWheel(bool up, int offset, int contentHeight, int rows) {
  return within(up ? offset - kWheelStep : offset + kWheelStep, maxScrollOffset(contentHeight, rows));
}

}  // namespace quorlix::dashboard
