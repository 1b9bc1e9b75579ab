/*
 * Builds a report in two passes, because a column's width is known only after all rows have been
 * seen. formatReport first turns the results into cells and records the widest of each column,
 * then writes the rows padded, with resultOutcome supplying the unpadded end. resultOutcome defers
 * to failureWords for a failure, which in turn adds how the copy exited when that is known.
 */
#include "report/report_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/exit_status.hpp"
#include "core/run_options.hpp"
#include "core/text.hpp"
#include "probe/probe_outcome.hpp"
#include "report/version_labels.hpp"

namespace quorlix::report {
namespace {

// The cells before the outcome, which are aligned in columns.
constexpr std::size_t kAlignedCells = 5;
// The blanks between a column's widest cell and the next column.
constexpr std::size_t kColumnGap = 2;

using AlignedCells = std::array<std::string, kAlignedCells>;

AlignedCells alignedCellsOf(const probe::ProbeOutcome& result) {
  // A strategy whose copy never served asked nothing: its columns stay empty.
  std::string_view method, httpVersion, tlsVersion;
  if (result.kind) {
    method = methodName(result.kind->method);
    httpVersion = httpVersionLabel(result.kind->httpVersion);
    tlsVersion = tlsVersionLabel(result.kind->tlsVersion);
  }
  // The status is padded with zeros to three digits, so a code of 0 shows as "000".
  return {fmt::format("{:03d}", result.statusCode()), std::string(method), std::string(httpVersion),
          std::string(tlsVersion), result.url};
}

}  // namespace

namespace {

// Without an exit status the fault met while waiting for the copy is shown instead.
std::string exitWords(const probe::CopyExit& exit) { return exit.status ? describe(*exit.status) : exit.waitFault; }

}  // namespace

std::string failureWords(const probe::Failure& failure) {
  using probe::FailureClass;
  std::string words;
  switch (failure.cls) {
    case FailureClass::Timeout:
      words = "Request timeout";
      break;
    case FailureClass::CertificateDomain:
      words = "Certificate domain mismatch";
      break;
    case FailureClass::RedirectElsewhere:
      words = "Redirect to another site: " + failure.detail;
      break;
    case FailureClass::CopyExited:
      // Returns at once, so the "during this probe" wrapping below is not applied to a copy that
      // was already gone.
      return fmt::format("ciadpi exited ({}) before this probe", failure.copyExit ? exitWords(*failure.copyExit) : "");
    default:
      words = failure.detail;
      break;
  }
  // The probe failed in its own way and the copy exited too: both facts are kept, the exit first.
  if (failure.copyExit)
    return fmt::format("ciadpi exited ({}) during this probe: {}", exitWords(*failure.copyExit), words);
  return words;
}

std::string resultOutcome(const probe::ProbeOutcome& result) {
  if (const probe::Failure* failure = result.failure()) return failureWords(*failure);
  // Dereferenced without a check: a result that holds no failure is taken to hold an Ok.
  const probe::Ok& ok = *result.ok();
  if (ok.redirect) return "Redirect to: " + *ok.redirect;
  return "OK";
}

std::string formatReport(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score) {
  std::vector<AlignedCells> rows;
  rows.reserve(results.size());
  // Starts at zero, so a column that is empty in all rows still takes up the gap.
  std::array<std::size_t, kAlignedCells> widths{};
  for (const probe::ProbeOutcome& result : results) {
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
      // Cannot go below zero, as the width is the maximum over these same cells. A column 4 wide
      // gives "GET" 4 + 2 - 3 = 3 blanks.
      text.append(widths[column] + kColumnGap - codePointCount(cell), ' ');
    }
    text += resultOutcome(results[row]);
    text += '\n';
  }
  text += fmt::format("-----\n{}%\n=====>\n", score);
  return text;
}

}  // namespace quorlix::report
