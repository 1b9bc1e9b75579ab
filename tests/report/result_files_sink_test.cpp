// The program's report sink: each report appended whole to the result file
// of its score, with the appender's open and write errors given back.
#include "report/result_files_sink.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_file_appender.hpp"
#include "report/report_text.hpp"

namespace quorlix::report {
namespace {

namespace fs = std::filesystem;
using probe::ProbeOutcome;
using test::readFile;

TEST(ReportFileAppender, AppendsAndCreatesWithMode0644) {
  const test::TempDir dir;
  const fs::path file = dir.path() / "results_0.txt";
  ReportFileAppender appender;
  // The mode of a new file depends on the umask, so it is pinned for the append that creates the
  // file; under 077 the result could not be 0644. The umask belongs to the whole process and is
  // put back at once.
  const mode_t old = ::umask(022);
  EXPECT_TRUE(appender.append(file, "first\n").ok());
  ::umask(old);
  EXPECT_TRUE(appender.append(file, "second\n").ok());
  EXPECT_EQ(readFile(file), "first\nsecond\n");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also carries the file type, so only the nine permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Scores 42 and 45 fall into the same range and share results_41_50.txt in the order they were
// recorded, while 100 has a file of its own. The report recorded in between must not show up in
// the shared file.
TEST(ResultFilesSink, AppendsEachReportToTheFileOfItsScore) {
  const test::TempDir dir;
  ResultFilesSink sink(dir.path());
  const std::vector<ProbeOutcome> results = {{.result = probe::Failure{.cls = probe::FailureClass::Timeout}}};
  EXPECT_TRUE(sink.record("--a", results, 42).ok());
  EXPECT_TRUE(sink.record("--b", {}, 100).ok());
  EXPECT_TRUE(sink.record("--c", results, 45).ok());
  EXPECT_EQ(readFile(dir.path() / "results_41_50.txt"),
            formatReport("--a", results, 42) + formatReport("--c", results, 45));
  EXPECT_EQ(readFile(dir.path() / "results_100.txt"), formatReport("--b", {}, 100));
}

// The sink can be built on a directory that does not exist; the failure appears only when a report
// is recorded, and recording must not create the directory.
TEST(ResultFilesSink, GivesTheAppendersOpenFailure) {
  const test::TempDir dir;
  const fs::path missing = dir.path() / "results";
  ResultFilesSink sink(missing);
  const Error err = sink.record("--a", {}, 0);
  EXPECT_EQ(err.message(),
            fmt::format("file open error: open {}: no such file or directory", (missing / "results_0.txt").string()));
  EXPECT_FALSE(fs::exists(missing));
}

// Many workers record into the same result file at once: each report must
// land whole, none lost, none interleaved.
TEST(ResultFilesSink, ConcurrentReportsLandWhole) {
  constexpr int kWorkers = 36;
  constexpr int kReportsEach = 25;
  const test::TempDir dir;
  ResultFilesSink sink(dir.path());
  // Depends on the worker number alone, so the check at the end can rebuild the very same text.
  // Forty rows with URLs of changing length make each report more than 2 KB long, giving torn
  // writes room to show.
  auto resultsOf = [](int worker) {
    std::vector<ProbeOutcome> results;
    for (int i = 0; i < 40; ++i) {
      results.push_back({.kind = probe::ProbeKind{HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::TLS13},
                         .url = fmt::format("https://target-{}.example/{}", worker, std::string(i % 7, 'p')),
                         .result = probe::Ok{.status = 200}});
    }
    return results;
  };
  // Worker and number together make every report text unique, so equal texts in the file can only
  // be duplicates.
  auto strategyOf = [](int worker, int n) { return fmt::format("--worker {} --n {}", worker, n); };
  {
    // The threads join when this block closes, so the file is read only after the last append.
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        const std::vector<ProbeOutcome> results = resultsOf(w);
        for (int n = 0; n < kReportsEach; ++n) EXPECT_TRUE(sink.record(strategyOf(w, n), results, 42).ok());
      });
    }
  }
  const std::string content = readFile(dir.path() / "results_41_50.txt");
  std::map<std::string, int> seen;
  std::size_t pos = 0;
  while (pos < content.size()) {
    // Both markers are 7 characters long. Each report must begin exactly where the previous one
    // ended, so a stray fragment between two reports fails here.
    ASSERT_TRUE(content.compare(pos, 7, "<=====\n") == 0) << "report does not start at offset " << pos;
    const std::size_t end = content.find("=====>\n", pos);
    ASSERT_NE(end, std::string::npos);
    ++seen[content.substr(pos, end + 7 - pos)];
    pos = end + 7;
  }
  // Has to come before the loop below, because looking up a missing report there would insert it
  // and change the size. 36 workers with 25 reports each make 900.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWorkers * kReportsEach));
  for (int w = 0; w < kWorkers; ++w) {
    // A lost report counts as 0 and a doubled one as 2, so both fail.
    for (int n = 0; n < kReportsEach; ++n) EXPECT_EQ(seen[formatReport(strategyOf(w, n), resultsOf(w), 42)], 1);
  }
}

}  // namespace
}  // namespace quorlix::report
