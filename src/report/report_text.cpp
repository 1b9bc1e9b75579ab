#include "report/report_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/run_options.hpp"
#include "core/text.hpp"
#include "probe/request_result.hpp"
#include "report/version_labels.hpp"

namespace quorlix::report {
namespace {

// The cells before the outcome, which are aligned in columns.
constexpr std::size_t kAlignedCells = 5;
// The blanks between a column's widest cell and the next column.
constexpr std::size_t kColumnGap = 2;

using AlignedCells = std::array<std::string, kAlignedCells>;

AlignedCells alignedCellsOf(const probe::RequestResult& result) {
  // A strategy whose copy never served asked nothing: its columns stay empty.
  std::string_view method, httpVersion, tlsVersion;
  if (result.kind) {
    method = methodName(result.kind->method);
    httpVersion = httpVersionLabel(result.kind->httpVersion);
    tlsVersion = tlsVersionLabel(result.kind->tlsVersion);
  }
  return {fmt::format("{:03d}", result.statusCode), std::string(method), std::string(httpVersion),
          std::string(tlsVersion), result.url};
}

}  // namespace

std::string resultOutcome(const probe::RequestResult& result) {
  if (!result.error.empty()) return result.error;
  if (!result.redirect.empty()) return "Redirect to: " + result.redirect;
  return "OK";
}

std::string formatReport(std::string_view strategy, std::span<const probe::RequestResult> results, int score) {
  std::vector<AlignedCells> rows;
  rows.reserve(results.size());
  std::array<std::size_t, kAlignedCells> widths{};
  for (const probe::RequestResult& result : results) {
    AlignedCells& cells = rows.emplace_back(alignedCellsOf(result));
    for (std::size_t column = 0; column < kAlignedCells; ++column) {
      widths[column] = std::max(widths[column], codePointCount(cells[column]));
    }
  }
  std::string text = fmt::format("<=====\nSTRATEGY: {}\n-----\n", strategy);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < kAlignedCells; ++column) {
      const std::string& cell = rows[row][column];
      text += cell;
      text.append(widths[column] + kColumnGap - codePointCount(cell), ' ');
    }
    text += resultOutcome(results[row]);
    text += '\n';
  }
  text += fmt::format("-----\n{}%\n=====>\n", score);
  return text;
}

}  // namespace quorlix::report
