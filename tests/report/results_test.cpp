/*
 * Checks the text of a strategy report and the way reports reach a result file. The formatter
 * tests compare whole strings, one of them against a golden file in the source tree. The file
 * tests work in a temporary directory made for each test and read back what is on disk. The last
 * one has many threads append to one path, then rebuilds the expected reports and counts them in
 * the file.
 */
#include "report/results.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "probe/probe_kind.hpp"
#include "probe/request_result.hpp"

namespace quorlix::report {
namespace {

namespace fs = std::filesystem;
using probe::RequestResult;

// A file that cannot be opened gives an empty string, not an error, so a caller that depends on
// the content has to check for that.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the same
    // string holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "quorlix-report-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(DefaultFormatter, MatchesGoldenReport) {
  using enum HTTPMethod;
  using enum HTTPVersion;
  using enum TLSVersion;
  // The last row sets both an error and a redirect, and its URL holds a two-byte UTF-8 character,
  // so widths counted in bytes would shift its columns.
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
  // A missing golden file reads as empty; stopping here keeps that apart from a difference in
  // formatting.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(DefaultFormatter{}.format("--split 1+s --disorder 3", results, 42), golden);
}

TEST(DefaultFormatter, EmptyResultListHasNoTableLines) {
  EXPECT_EQ(DefaultFormatter{}.format("--oob 1", {}, 0), "<=====\nSTRATEGY: --oob 1\n-----\n-----\n0%\n=====>\n");
}

TEST(DefaultFormatter, FailedStartLinePadsEmptyCells) {
  // Only the error is set: the status prints as three zeros, and the empty cells before the error
  // still add their padding.
  const std::vector<RequestResult> results = {{.error = "ciadpi not running after 2 seconds"}};
  EXPECT_EQ(DefaultFormatter{}.format("--tfo", results, 100),
            "<=====\nSTRATEGY: --tfo\n-----\n"
            "000          ciadpi not running after 2 seconds\n"
            "-----\n100%\n=====>\n");
}

TEST(ResultOutcome, ErrorThenRedirectThenOK) {
  // Both fields are set, which fixes the precedence: the error hides the redirect.
  EXPECT_EQ(resultOutcome({.error = "boom", .redirect = "https://x/"}), "boom");
  EXPECT_EQ(resultOutcome({.redirect = "https://x/"}), "Redirect to: https://x/");
  EXPECT_EQ(resultOutcome({}), "OK");
}

TEST_F(TempDir, WriteAppendsAndCreatesWithMode0644) {
  const fs::path file = dir_ / "results_0.txt";
  // The mask belongs to the whole process, so it is pinned for the mode check and put back at
  // once. Only the first write creates the file, so the second needs no mask.
  const mode_t old = ::umask(022);
  EXPECT_TRUE(DefaultFileWriter{}.write(file, "first\n").ok());
  ::umask(old);
  EXPECT_TRUE(DefaultFileWriter{}.write(file, "second\n").ok());
  EXPECT_EQ(readFile(file), "first\nsecond\n");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also holds the file type, so the permission bits are cut out first.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(TempDir, WriteReportsOpenFailures) {
  // The results directory is never created here, and the writer does not create it either, so the
  // open fails.
  const std::string missing = (dir_ / "results" / "results_0.txt").string();
  const Error openErr = DefaultFileWriter{}.write(missing, "x");
  EXPECT_EQ(openErr.message(), fmt::format("file open error: open {}: no such file or directory", missing));
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(TempDir, SaveResultsSkipsAStrategyCutShortByCancellation) {
  const std::string file = (dir_ / "results_0.txt").string();
  // Both calls below pass this same cancellation error. Only the Evaluation argument differs, so
  // it alone decides whether the file is written; a skipped report still counts as success.
  const std::vector<RequestResult> results = {{.error = "context canceled"}};
  EXPECT_TRUE(
      saveResults(DefaultFormatter{}, DefaultFileWriter{}, file, "--a", results, 0, Evaluation::CutShortByCancellation)
          .ok());
  EXPECT_FALSE(fs::exists(file));

  // A finished strategy is written whatever its errors say.
  EXPECT_TRUE(saveResults(DefaultFormatter{}, DefaultFileWriter{}, file, "--a", results, 0).ok());
  EXPECT_EQ(readFile(file), DefaultFormatter{}.format("--a", results, 0));
}

TEST_F(TempDir, SaveResultsGivesTheWritersError) {
  const std::string missing = (dir_ / "nope" / "results_0.txt").string();
  const Error err = saveResults(DefaultFormatter{}, DefaultFileWriter{}, missing, "--a", {}, 0);
  EXPECT_TRUE(err.message().starts_with("file open error: open "));
}

// Many workers append to the same result file at once: each report must land
// whole, none lost, none interleaved.
TEST_F(TempDir, ConcurrentReportsLandWhole) {
  constexpr int kWorkers = 36;
  constexpr int kReportsEach = 25;
  const std::string file = (dir_ / "results_41_50.txt").string();
  // The text depends only on worker and n, so the check at the end can rebuild it as a lookup key.
  // Path lengths cycle from 0 to 6 characters.
  auto reportOf = [](int worker, int n) {
    std::vector<RequestResult> results;
    for (int i = 0; i < 40; ++i) {
      results.push_back({.statusCode = 200,
                         .kind = probe::ProbeKind{HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::TLS13},
                         .url = fmt::format("https://target-{}.example/{}", worker, std::string(i % 7, 'p'))});
    }
    return DefaultFormatter{}.format(fmt::format("--worker {} --n {}", worker, n), results, 42);
  };
  {
    // A jthread joins when destroyed, so leaving this block waits for all the writers before the
    // file is read.
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int n = 0; n < kReportsEach; ++n) {
          const auto text = reportOf(w, n);
          // This report has no rows while the next has forty, so short and long appends mix in one
          // file.
          EXPECT_TRUE(saveResults(DefaultFormatter{}, DefaultFileWriter{}, file,
                                  fmt::format("--worker {} --n {}", w, n), std::vector<RequestResult>(), 42)
                          .ok());
          EXPECT_TRUE(DefaultFileWriter{}.write(file, text).ok());
        }
      });
    }
  }
  // Parse the file back report by report.
  const std::string content = readFile(file);
  std::map<std::string, int> seen;
  std::size_t pos = 0;
  while (pos < content.size()) {
    // Both the opening and the closing marker are seven characters long with their newline, hence
    // the sevens in this loop.
    ASSERT_TRUE(content.compare(pos, 7, "<=====\n") == 0) << "report does not start at offset " << pos;
    const std::size_t end = content.find("=====>\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string report = content.substr(pos, end + 7 - pos);
    // The search starts at 1 to pass over the report's own opening marker; a second one before the
    // first closing marker means two reports are mixed.
    ASSERT_EQ(report.find("<=====", 1), std::string::npos) << "interleaved report at offset " << pos;
    ++seen[report];
    pos = end + 7;
  }
  int total = 0;
  for (int w = 0; w < kWorkers; ++w) {
    for (int n = 0; n < kReportsEach; ++n) {
      // A key that is not there reads as 0, so a lost report fails here just as a doubled one
      // does.
      EXPECT_EQ(seen[reportOf(w, n)], 1);
      EXPECT_EQ(seen[DefaultFormatter{}.format(fmt::format("--worker {} --n {}", w, n), {}, 42)], 1);
    }
  }
  for (const auto& [report, count] : seen) total += count;
  // Two reports per round make 2 * 36 * 25 = 1800. The sum also counts texts that match no
  // expected key, so a stray report shows up.
  EXPECT_EQ(total, 2 * kWorkers * kReportsEach);
}

}  // namespace
}  // namespace quorlix::report
