#include "report/report_text.hpp"

#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "probe/probe_kind.hpp"
#include "probe/request_result.hpp"

namespace quorlix::report {
namespace {

namespace fs = std::filesystem;
using probe::RequestResult;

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
  const std::vector<RequestResult> results = {
      {.statusCode = 200,
       .kind = probe::ProbeKind{Get, HTTP11, TLS12},
       .url = "https://example.com",
       .responseVersion = "HTTP/1.1"},
      {.statusCode = 404, .kind = probe::ProbeKind{Options, HTTP2, Auto}, .url = "https://example.com/long/path"},
      {.statusCode = 301,
       .kind = probe::ProbeKind{Post, HTTP3, TLS13},
       .url = "http://a.io",
       .redirect = "https://a.io/"},
      {.kind = probe::ProbeKind{Head, HTTP2, Auto},
       .url = "https://\xc3\xbc.example",
       .error = "Request timeout",
       .redirect = "https://ignored/"},
  };
  const std::string golden = readFile(fs::path(QUORLIX_SOURCE_DIR) / "tests/report/golden/report_aligned.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(formatReport("--split 1+s --disorder 3", results, 42), golden);
}

TEST(FormatReport, EmptyResultListHasNoTableLines) {
  EXPECT_EQ(formatReport("--oob 1", {}, 0), "<=====\nSTRATEGY: --oob 1\n-----\n-----\n0%\n=====>\n");
}

TEST(FormatReport, FailedStartLinePadsEmptyCells) {
  const std::vector<RequestResult> results = {{.error = "ciadpi not running after 2 seconds"}};
  EXPECT_EQ(formatReport("--tfo", results, 100),
            "<=====\nSTRATEGY: --tfo\n-----\n"
            "000          ciadpi not running after 2 seconds\n"
            "-----\n100%\n=====>\n");
}

TEST(ResultOutcome, ErrorThenRedirectThenOK) {
  EXPECT_EQ(resultOutcome({.error = "boom", .redirect = "https://x/"}), "boom");
  EXPECT_EQ(resultOutcome({.redirect = "https://x/"}), "Redirect to: https://x/");
  EXPECT_EQ(resultOutcome({}), "OK");
}

// Every column is as wide as its widest cell (in code points) plus two
// blanks, an empty one included; the outcome is never padded.
TEST(FormatReport, ColumnsTakeTheirWidestCellPlusTwo) {
  using enum HTTPMethod;
  using enum HTTPVersion;
  using enum TLSVersion;
  const std::vector<RequestResult> results = {
      {.statusCode = 200, .kind = probe::ProbeKind{Get, HTTP11, TLS13}, .url = "http://\xc3\xa9\xc3\xa9/"},
      {.error = "ciadpi exited (exit status 1) before this probe"},
      {.statusCode = 1000, .kind = probe::ProbeKind{Options, HTTP2, Auto}, .url = "\xff"},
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
