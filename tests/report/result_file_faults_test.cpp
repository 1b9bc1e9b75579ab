// Appends that meet a full disk or a file that is not a regular file: the
// result file keeps only whole reports, and nothing blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "private_tmpfs.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_file_appender.hpp"
#include "report/report_text.hpp"

namespace quorlix::report {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using probe::ProbeOutcome;
using test::readFile;

// A report of some hundred bytes; `n` makes each one different and its length odd.
std::string reportFor(int writer, int n) {
  std::vector<ProbeOutcome> results;
  for (int i = 0; i <= n % 5; ++i) {
    results.push_back(
        {.kind = probe::ProbeKind{HTTPMethod::Get, HTTPVersion::HTTP11, TLSVersion::TLS13},
         .url = fmt::format("https://w{}.example/{}", writer, std::string(static_cast<std::size_t>(i), 'x')),
         .result = probe::Ok{.status = 200}});
  }
  return formatReport(fmt::format("--writer {} --n {}", writer, n), results, 100);
}

// The file split into its reports; fails the test on anything that is not a
// whole report.
std::vector<std::string> wholeReports(const std::string& content) {
  std::vector<std::string> reports;
  std::size_t pos = 0;
  while (pos < content.size()) {
    EXPECT_EQ(content.compare(pos, 7, "<=====\n"), 0) << "no report starts at offset " << pos;
    const std::size_t end = content.find("=====>\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a partial report at offset " << pos << ": " << content.substr(pos);
      break;
    }
    reports.push_back(content.substr(pos, end + 7 - pos));
    pos = end + 7;
  }
  return reports;
}

class NearlyFullFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpfs_ = std::make_unique<testing::PrivateTmpfs>(dir_.path(), "64k");
    if (!tmpfs_->whyNot().empty()) GTEST_SKIP() << tmpfs_->whyNot();
    file_ = (tmpfs_->path() / "results_100.txt").string();
  }
  test::TempDir dir_;
  std::unique_ptr<testing::PrivateTmpfs> tmpfs_;
  std::string file_;
};

TEST_F(NearlyFullFileSystem, AFailedAppendIsCutBackToTheWholeReportsBeforeIt) {
  std::string expected;
  int failures = 0;
  std::size_t sizeAtFirstFailure = 0;
  for (int n = 0; n < 400 && failures < 3; ++n) {
    const std::string report = reportFor(0, n);
    const Error err = ReportFileAppender{}.append(file_, report);
    if (err.ok()) {
      expected += report;
      continue;
    }
    if (failures++ == 0) sizeAtFirstFailure = expected.size();
    EXPECT_EQ(err.message(), fmt::format("file write error: write {}: no space left on device", file_));
    ASSERT_EQ(readFile(file_), expected) << "after failure " << failures;
  }
  ASSERT_EQ(failures, 3) << "the file system never filled up";
  // The first failure had room for a part of its report: without the cut
  // back that part would have stayed in the file.
  EXPECT_NE(sizeAtFirstFailure % 4096, 0u);
  EXPECT_EQ(readFile(file_), expected);
}

TEST_F(NearlyFullFileSystem, ConcurrentWritersLeaveExactlyTheirSavedReports) {
  constexpr int kWriters = 12;
  constexpr int kReportsEach = 60;  // far more than 64 KiB holds
  ReportFileAppender appender;      // one for all writers, as the program has
  std::mutex mu;
  std::map<std::string, int> saved;
  int lost = 0;
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int n = 0; n < kReportsEach; ++n) {
          const std::string report = reportFor(w, n);
          const bool ok = appender.append(file_, report).ok();
          std::lock_guard lock(mu);
          ok ? ++saved[report] : ++lost;
        }
      });
    }
  }
  EXPECT_GT(lost, 0);
  std::map<std::string, int> inFile;
  for (const std::string& report : wholeReports(readFile(file_))) ++inFile[report];
  EXPECT_EQ(inFile, saved);
}

class NotARegularFile : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string file_ = (dir_.path() / "results_0.txt").string();

  // Write in a thread of its own, so that a regression that blocks shows as a
  // failure instead of a hung suite; `unblock` releases such a writer.
  Error writeWithin(std::chrono::milliseconds limit, const std::function<void()>& unblock) {
    auto task = std::make_shared<std::packaged_task<Error()>>(
        [file = file_] { return ReportFileAppender{}.append(file, reportFor(0, 1)); });
    std::future<Error> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the append blocked";
      unblock();
    }
    return result.get();
  }
};

TEST_F(NotARegularFile, AFifoIsRefusedAtOnceWithOrWithoutAReader) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0644), 0);
  const std::string refused = fmt::format("file open error: {} is not a regular file", file_);
  auto openReader = [&] { return ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); };

  // No reader: a blocking open would wait for one forever.
  int released = -1;
  EXPECT_EQ(writeWithin(2s, [&] { released = openReader(); }).message(), refused);
  if (released >= 0) ::close(released);

  // With a reader the open succeeds; the file is still refused, and nothing is written into the pipe.
  const int reader = openReader();
  ASSERT_GE(reader, 0);
  EXPECT_EQ(writeWithin(2s, [] {}).message(), refused);
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "no byte came through";
  ::close(reader);
}

TEST_F(NotARegularFile, DevicesAndDirectoriesAreRefused) {
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(ReportFileAppender{}.append("/dev/full", "x").message(),
              "file open error: /dev/full is not a regular file");
  }
  fs::create_directory(file_);
  EXPECT_EQ(ReportFileAppender{}.append(file_, "x").message(),
            fmt::format("file open error: open {}: is a directory", file_));
}

}  // namespace
}  // namespace quorlix::report
