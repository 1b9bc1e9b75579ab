#pragma once
// The off-screen content of one redraw: lines exactly as wide as the screen,
// one character and one style per cell.
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/style.hpp"

namespace quorlix::dashboard {

struct ContentBuffer {
  std::vector<std::u32string> lines;
  std::vector<std::vector<Style>> styles;  // parallel to lines

  int height() const { return static_cast<int>(lines.size()); }
};

// Puts a UTF-8 text into row y from column x, one character per cell, creating
// missing rows as blank lines of `width` cells. Cells left of 0 are skipped;
// the text is cut at the right edge.
void drawText(ContentBuffer& buffer, int x, int y, int width, std::string_view text, const Style& style);

// The characters of a UTF-8 text; each invalid byte becomes U+FFFD.
std::u32string decodeCells(std::string_view text);

}  // namespace quorlix::dashboard
