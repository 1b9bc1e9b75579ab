/*
 * Writes decoded text into a grid of characters and a parallel grid of styles. Rows are added to
 * both grids together, so one row and cell index serves both.
 */
#include "dashboard/content_buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "dashboard/style.hpp"

namespace quorlix::dashboard {

std::u32string decodeCells(std::string_view text) {
  std::u32string cells;
  cells.reserve(text.size());
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    cells.push_back(decoded.rune);
    text.remove_prefix(decoded.width);
  }
  return cells;
}

void drawText(ContentBuffer& buffer, int x, int y, int width, std::string_view text, const Style& style) {
  if (y < 0) return;
  const auto cellsPerLine = static_cast<std::size_t>(std::max(width, 0));
  while (buffer.height() <= y) {
    // A new row takes its size from this call's width, while the writes below are bounded by the
    // current width, so calls on one buffer must agree on it.
    buffer.lines.emplace_back(cellsPerLine, U' ');
    buffer.styles.emplace_back(cellsPerLine, kDefaultStyle);
  }
  std::u32string& line = buffer.lines[static_cast<std::size_t>(y)];
  std::vector<Style>& lineStyles = buffer.styles[static_cast<std::size_t>(y)];
  int cell = x;
  for (char32_t ch : decodeCells(text)) {
    if (cell >= width) break;
    if (cell >= 0) {
      line[static_cast<std::size_t>(cell)] = ch;
      lineStyles[static_cast<std::size_t>(cell)] = style;
    }
    ++cell;
  }
}

}  // namespace quorlix::dashboard
