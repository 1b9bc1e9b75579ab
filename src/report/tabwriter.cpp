#include "report/tabwriter.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace quorlix::report {
namespace {

constexpr char kEscape = '\xff';

struct Cell {
  std::string text;
  std::size_t width = 0;  // code points, escape bytes not counted
  bool hardTab = false;   // ended by '\t' rather than '\v'
};

using Line = std::vector<Cell>;

// The text cut into lines of cells; `blockEnds` marks lines after which every
// column block ends (form feeds).
struct Table {
  std::vector<Line> lines;
  std::vector<bool> blockEnds;
  bool lastLineOpen = false;  // the text did not end with a line break
};

Table splitCells(std::string_view text) {
  Table table;
  Line line;
  Cell cell;
  bool escaped = false;
  auto endCell = [&](bool hardTab) {
    cell.hardTab = hardTab;
    line.push_back(std::move(cell));
    cell = Cell{};
  };
  auto endLine = [&](bool blockEnd) {
    endCell(false);
    table.lines.push_back(std::move(line));
    table.blockEnds.push_back(blockEnd);
    line.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == kEscape) {
      cell.text += ch;
      escaped = !escaped;
      ++i;
      continue;
    }
    if (!escaped) {
      if (ch == '\t' || ch == '\v') {
        endCell(ch == '\t');
        ++i;
        continue;
      }
      if (ch == '\n' || ch == '\f') {
        endLine(ch == '\f');
        ++i;
        continue;
      }
    }
    // One code point; each byte of an invalid sequence counts as one.
    const std::size_t n = decodeRune(text.substr(i)).width;
    cell.text.append(text.substr(i, n));
    cell.width += 1;
    i += n;
  }
  if (!cell.text.empty() || !line.empty()) {
    endLine(false);
    table.lastLineOpen = true;
  }
  return table;
}

class Aligner {
 public:
  Aligner(const Table& table, const TabWriterOptions& options) : table_(table), options_(options) {}

  std::string run() {
    std::size_t start = 0;
    for (std::size_t i = 0; i < table_.lines.size(); ++i) {
      if (table_.blockEnds[i]) {
        format(start, i + 1);
        start = i + 1;
      }
    }
    format(start, table_.lines.size());
    return std::move(out_);
  }

 private:
  // Lays out lines [line0, line1) given the widths of the columns to the left;
  // finds each block of lines that has the next column and recurses into it.
  void format(std::size_t line0, std::size_t line1) {
    const std::size_t column = widths_.size();
    for (std::size_t row = line0; row < line1; ++row) {
      if (column + 1 >= table_.lines[row].size()) continue;
      writeLines(line0, row);
      line0 = row;
      std::size_t width = static_cast<std::size_t>(std::max(options_.minWidth, 0));
      for (; row < line1; ++row) {
        const Line& line = table_.lines[row];
        if (column + 1 >= line.size()) break;
        width = std::max(width, line[column].width + static_cast<std::size_t>(options_.padding));
      }
      widths_.push_back(width);
      format(line0, row);
      widths_.pop_back();
      line0 = row;
    }
    writeLines(line0, line1);
  }

  void writeLines(std::size_t line0, std::size_t line1) {
    for (std::size_t row = line0; row < line1; ++row) {
      const Line& line = table_.lines[row];
      for (std::size_t j = 0; j < line.size(); ++j) {
        out_ += line[j].text;
        if (j < widths_.size() && widths_[j] > line[j].width) out_.append(widths_[j] - line[j].width, options_.padChar);
      }
      if (!(table_.lastLineOpen && row + 1 == table_.lines.size())) out_ += '\n';
    }
  }

  const Table& table_;
  const TabWriterOptions& options_;
  std::vector<std::size_t> widths_;
  std::string out_;
};

}  // namespace

std::string alignColumns(std::string_view text, const TabWriterOptions& options) {
  const Table table = splitCells(text);
  return Aligner(table, options).run();
}

}  // namespace quorlix::report
