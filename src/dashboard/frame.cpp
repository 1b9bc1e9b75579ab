/*
 * Cuts the visible window out of the content and lays a scrollbar over it. composeFrame builds the
 * padded frame first; drawScrollbar then overwrites cells of its last used column in place, hiding
 * any text there.
 */
#include "dashboard/frame.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "dashboard/content_buffer.hpp"
#include "dashboard/style.hpp"

namespace quorlix::dashboard {

// The cells are sized from the members width and rows, already clamped to 0, which works because
// both are declared before cells.
Frame::Frame(int w, int r)
    : width(std::max(w, 0)), rows(std::max(r, 0)), cells(static_cast<std::size_t>(width) * rows) {}

Frame composeFrame(const ContentBuffer& content, int width, int rows, int offset) {
  Frame frame(width, rows);
  for (int i = 0; i < frame.rows; ++i) {
    const int line = offset + i;
    if (line < 0 || line >= content.height()) continue;  // already blank
    const std::u32string& text = content.lines[static_cast<std::size_t>(line)];
    const std::vector<Style>& styles = content.styles[static_cast<std::size_t>(line)];
    const int cellsToCopy = std::min(frame.width, static_cast<int>(text.size()));
    for (int x = 0; x < cellsToCopy; ++x) {
      frame.at(x, i) = Cell{text[static_cast<std::size_t>(x)], styles[static_cast<std::size_t>(x)]};
    }
  }
  return frame;
}

void drawScrollbar(Frame& frame, int width, int rows, int contentHeight, int offset) {
  if (width <= 0 || width > frame.width || rows <= 0 || contentHeight <= 0) return;
  const int column = width - 1;
  const double visibleShare = static_cast<double>(rows) / contentHeight;
  // With 20 rows, 37 lines and offset 8, the size is 20 / 37 * 20, cut to 10, and the start 8 / 37
  // * 20, cut to 4: rows 4 to 13. The minimum of 1 keeps the thumb visible for very long content.
  const int thumbSize = std::max(static_cast<int>(visibleShare * rows), 1);
  const int thumbStart =
      std::min(static_cast<int>(static_cast<double>(offset) / contentHeight * rows), rows - thumbSize);
  const Style style = scrollbarStyle();
  const int lastRow = std::min(rows, frame.rows);
  for (int y = 0; y < lastRow; ++y) frame.at(column, y) = Cell{kScrollTrack, style};
  for (int y = std::max(thumbStart, 0); y < thumbStart + thumbSize && y < lastRow; ++y) {
    frame.at(column, y) = Cell{kScrollThumb, style};
  }
}

}  // namespace quorlix::dashboard
