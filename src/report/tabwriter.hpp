#pragma once
// Elastic tab stops over a whole text, after Go's text/tabwriter with no flags
// and a blank as padding character.
//
// Text up to a tab ('\t' or '\v') is a cell of a column; the text after a
// line's last tab is not part of any column and is written unchanged. A column
// is aligned within each block of consecutive lines that have that column: it
// is as wide as its widest cell in the block plus `padding` (at least
// `minWidth`), widths counted in code points. A form feed ends a line like '\n'
// and also ends every block. Text between two 0xff bytes is taken literally
// (the 0xff bytes are kept but not counted).
#include <string>
#include <string_view>

namespace quorlix::report {

struct TabWriterOptions {
  int minWidth = 0;
  int padding = 2;
  char padChar = ' ';
};

std::string alignColumns(std::string_view text, const TabWriterOptions& options = {});

}  // namespace quorlix::report
