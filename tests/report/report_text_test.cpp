/*
 * Compares report texts and outcome wordings with exact expected strings, byte for byte. A report
 * is a strategy line, a table of results and a percentage between fixed markers; the table pads
 * its columns to a common width, while the outcome words come last and unpadded. One larger report
 * is checked against a golden file in the source tree, the rest against literals that show the
 * padding directly.
 */
#include "report/report_text.hpp"

#include <signal.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/exit_status.hpp"
#include "core/run_options.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::report {
namespace {

namespace fs = std::filesystem;
using probe::ProbeOutcome;

// A file that cannot be opened reads as an empty string, not as an error, so callers have to check
// for that themselves.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(FormatReport, MatchesGoldenReport) {
  using enum HTTPMethod;
  using enum HTTPVersion;
  using enum TLSVersion;
  // The rows mix short and long cells, an Ok without a version, a redirect and a failure. The last
  // host holds a two-byte character, so padding by bytes instead of code points would shift its
  // row.
  const std::vector<ProbeOutcome> results = {
      {.kind = probe::ProbeKind{Get, HTTP11, TLS12},
       .url = "https://example.com",
       .result = probe::Ok{.status = 200, .version = "HTTP/1.1"}},
      {.kind = probe::ProbeKind{Options, HTTP2, Auto},
       .url = "https://example.com/long/path",
       .result = probe::Ok{.status = 404}},
      {.kind = probe::ProbeKind{Post, HTTP3, TLS13},
       .url = "http://a.io",
       .result = probe::Ok{.status = 301, .redirect = "https://a.io/"}},
      {.kind = probe::ProbeKind{Head, HTTP2, Auto},
       .url = "https://\xc3\xbc.example",
       .result = probe::Failure{.cls = probe::FailureClass::Timeout, .detail = "timeout: handshake did not complete"}},
  };
  const std::string golden = readFile(fs::path(QUORLIX_SOURCE_DIR) / "tests/report/golden/report_aligned.txt");
  // Without this, a missing golden file would show up only as a confusing text mismatch.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(formatReport("--split 1+s --disorder 3", results, 42), golden);
}

TEST(FormatReport, EmptyResultListHasNoTableLines) {
  EXPECT_EQ(formatReport("--oob 1", {}, 0), "<=====\nSTRATEGY: --oob 1\n-----\n-----\n0%\n=====>\n");
}

// An outcome without a kind prints status 000 and leaves method, version, TLS and URL empty. Each
// empty column still takes its two blanks, so 2 after the status and 4 times 2 make the 10 blanks
// before the words.
TEST(FormatReport, FailedStartLinePadsEmptyCells) {
  const std::vector<ProbeOutcome> results = {
      {.result = probe::Failure{.detail = "ciadpi not running after 2 seconds"}}};
  EXPECT_EQ(formatReport("--tfo", results, 100),
            "<=====\nSTRATEGY: --tfo\n-----\n"
            "000          ciadpi not running after 2 seconds\n"
            "-----\n100%\n=====>\n");
}

TEST(ResultOutcome, FailureWordsThenRedirectThenOK) {
  using probe::Failure;
  using enum probe::FailureClass;
  EXPECT_EQ(resultOutcome({.result = Failure{.detail = "boom"}}), "boom");
  EXPECT_EQ(resultOutcome({.result = probe::Ok{.redirect = "https://x/"}}), "Redirect to: https://x/");
  // A default outcome counts as a success without a redirect.
  EXPECT_EQ(resultOutcome({}), "OK");
  // Some classes have fixed words, whatever the stack said.
  const std::pair<Failure, const char*> cases[] = {
      {{.cls = Timeout, .detail = "i/o timeout"}, "Request timeout"},
      {{.cls = CertificateDomain, .detail = "x509: certificate is valid for a, not b"}, "Certificate domain mismatch"},
      {{.cls = RedirectElsewhere, .detail = "http://isp.example/"}, "Redirect to another site: http://isp.example/"},
      {{.cls = CopyExited, .copyExit = probe::CopyExit{.status = ExitStatus::killedBy(SIGKILL)}},
       "ciadpi exited (signal: killed) before this probe"},
      {{.cls = Timeout, .detail = "x", .copyExit = probe::CopyExit{.status = ExitStatus::exited(1)}},
       "ciadpi exited (exit status 1) during this probe: Request timeout"},
      {{.cls = Other, .detail = "EOF", .copyExit = probe::CopyExit{.waitFault = "no child"}},
       "ciadpi exited (no child) during this probe: EOF"},
  };
  // A copy exit changes the words by class. CopyExited alone gives "before this probe"; any other
  // class gives "during this probe" followed by that class's own words, so the Timeout detail "x"
  // still becomes "Request timeout". A wait fault takes the place of the exit status in the
  // brackets.
  for (const auto& [failure, words] : cases) EXPECT_EQ(resultOutcome({.result = failure}), words);
}

// Every column is as wide as its widest cell (in code points) plus two
// blanks, an empty one included; the outcome is never padded.
TEST(FormatReport, ColumnsTakeTheirWidestCellPlusTwo) {
  using enum HTTPMethod;
  using enum HTTPVersion;
  using enum TLSVersion;
  // Widths here: "1000" makes the status column 4 + 2 = 6, and OPTIONS makes the method column 7 +
  // 2 = 9. The first URL has 10 code points in 12 bytes, so its column is 12 wide. The lone byte
  // \xff is not valid UTF-8 and counts as one, which leaves 11 blanks after it.
  const std::vector<ProbeOutcome> results = {
      {.kind = probe::ProbeKind{Get, HTTP11, TLS13},
       .url = "http://\xc3\xa9\xc3\xa9/",
       .result = probe::Ok{.status = 200}},
      {.result = probe::Failure{.cls = probe::FailureClass::CopyExited,
                                .copyExit = probe::CopyExit{.status = ExitStatus::exited(1)}}},
      {.kind = probe::ProbeKind{Options, HTTP2, Auto}, .url = "\xff", .result = probe::Ok{.status = 1000}},
  };
  EXPECT_EQ(formatReport("--a", results, 66),
            "<=====\nSTRATEGY: --a\n-----\n"
            "200   GET      HTTP/1.1  TLS 1.3   http://\xc3\xa9\xc3\xa9/  OK\n"
            "000                                            ciadpi exited (exit status 1) before this probe\n"
            "1000  OPTIONS  HTTP/2.0  TLS AUTO  \xff"
            "           OK\n"
            "-----\n66%\n=====>\n");
}

}  // namespace
}  // namespace quorlix::report
