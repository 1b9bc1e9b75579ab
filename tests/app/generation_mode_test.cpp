// The generation mode through the real binary: its one line, its file, and the
// exit-time sweep of proxy copies left by other runs.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "run_binary.hpp"

namespace quorlix::testing {
namespace {

namespace fs = std::filesystem;

std::string templateConfig() { return readFile(QUORLIX_SOURCE_DIR "/workspace-template/config.json"); }

TEST(GenerationMode, WritesUniqueLinesAndReportsTheirNumber) {
  TempDir dir;
  makeWorkspace(dir.path(), templateConfig());
  for (int run = 0; run < 2; ++run) {  // the second run replaces the file
    RunOutput r = runQuorlix(dir.path(), {"--generate-strategies", "g.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string content = readFile(dir / "strategies/g.txt");
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    std::istringstream lines(content);
    std::set<std::string> unique;
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
      EXPECT_FALSE(line.empty());
      unique.insert(line);
      ++count;
    }
    EXPECT_EQ(unique.size(), count);
    EXPECT_EQ(r.out, "Generated " + std::to_string(count) + " unique strategies to strategies/g.txt\n");
  }
  EXPECT_EQ(readFile(dir / "results/results_0.txt"), "old report\n");  // generation never empties them
}

// Ctrl-C during a long generation: drawing stops at once, the file holds
// whole unique lines, as many as the summary says, and the status tells that
// the file is not what was asked for.
TEST(GenerationMode, InterruptKeepsWholeLinesAndSaysSo) {
  TempDir dir;
  std::string config = templateConfig();
  const std::string count = "\"lines_to_generate\": 1000";
  ASSERT_NE(config.find(count), std::string::npos);
  config.replace(config.find(count), count.size(), "\"lines_to_generate\": 100000000");
  makeWorkspace(dir.path(), config);
  const std::string file = dir / "strategies/g.txt";
  RunOutput r = runQuorlix(dir.path(), {"--generate-strategies", "g.txt"}, 120, [&](pid_t pid) {
    // Interrupted once lines have reached the file (the temporary one that
    // takes the target's place at the end), well before the end.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto hasLines = [&] {
      std::error_code missing;
      for (const auto& entry : fs::directory_iterator(dir / "strategies", missing)) {
        const auto size = fs::file_size(entry.path(), missing);
        if (!missing && size > 0 && entry.path().filename().string().starts_with(".g.txt.")) return true;
      }
      return false;
    };
    while (!hasLines() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGINT);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Received signal: interrupt\n"
            "Strategy generation interrupted: strategies/g.txt holds only the strategies drawn before the signal\n");
  const std::string content = readFile(file);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), '\n');
  std::istringstream lines(content);
  std::set<std::string> unique;
  std::size_t lineCount = 0;
  for (std::string line; std::getline(lines, line); ++lineCount) {
    EXPECT_TRUE(line.starts_with("--") && line.ends_with(" --auto none")) << line;
    unique.insert(line);
  }
  EXPECT_EQ(unique.size(), lineCount);
  EXPECT_LT(lineCount, 100000000u);
  EXPECT_EQ(r.out, "Generated " + std::to_string(lineCount) + " unique strategies to strategies/g.txt\n");
}

TEST(GenerationMode, NoLinesToDrawFailsWithoutCreatingTheFile) {
  TempDir dir;
  makeWorkspace(dir.path(), R"({"generator":{"main":{"lines_to_generate":0,"min_desyncs_per_line":1,
    "max_desyncs_per_line":1},"arguments":{"split":{"weight":1}},"modifiers":{"n":{"weight":1}}}})");
  RunOutput r = runQuorlix(dir.path(), {"--generate-strategies=g.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Runtime error: strategy generation failed: no_strategies\n");
  EXPECT_FALSE(fs::exists(dir / "strategies/g.txt"));
}

// A FIFO as the output would stall the run once the pipe is full; it is
// refused at once, like every other workspace file that is not a regular file.
TEST(GenerationMode, FifoAsTheOutputIsRefusedAtOnce) {
  TempDir dir;
  std::string config = templateConfig();
  const std::string lines = "\"lines_to_generate\": 1000";
  ASSERT_NE(config.find(lines), std::string::npos);
  config.replace(config.find(lines), lines.size(), "\"lines_to_generate\": 100000");  // far more than a pipe holds
  makeWorkspace(dir.path(), config);
  ASSERT_EQ(mkfifo((dir / "strategies/g.txt").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  RunOutput r = runQuorlix(dir.path(), {"--generate-strategies", "g.txt"}, 10);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Runtime error: strategy generation failed: file_create_failed\n"
            "open strategies/g.txt: not a regular file\n");
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_TRUE(fs::is_fifo(dir / "strategies/g.txt"));
}

// A generation starts no copy, so it stops none: a copy of a run beside it
// keeps running.
TEST(GenerationMode, StopsNoProcess) {
  TempDir dir;
  makeWorkspace(dir.path(), templateConfig());
  fs::create_directory(dir / "other-run");
  fs::copy_file("/bin/sleep", dir / "other-run/ciadpi_copy");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string path = dir / "other-run/ciadpi_copy";
    execl(path.c_str(), path.c_str(), "300", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RunOutput r = runQuorlix(dir.path(), {"--generate-strategies", "g.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int wstatus = 0;
  EXPECT_EQ(waitpid(pid, &wstatus, WNOHANG), 0) << "the generation stopped another run's copy";
  kill(pid, SIGKILL);
  waitpid(pid, &wstatus, 0);
}

// On a full disk the generation fails and the list it was to replace stays
// whole, with no temporary file beside it: a small tmpfs over strategies/, in
// a mount namespace of the test's own.
TEST(GenerationMode, FullDiskLeavesTheOldListWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  TempDir dir;
  makeWorkspace(dir.path(), templateConfig());
  const std::string inside =
      "mount -t tmpfs -o size=16k none strategies && echo --split 1 > strategies/keep.txt && "
      "\"$0\" \"$@\" 2> err.txt; status=$?; cat strategies/keep.txt > kept.txt; ls -A strategies > left.txt; "
      "exit $status";
  EXPECT_EQ(runQuorlixInShell(dir.path(), "unshare -m sh -c '" + inside + "'", {"--generate-strategies", "keep.txt"},
                              "> out.txt"),
            1);
  EXPECT_EQ(readFile(dir / "err.txt"),
            "Runtime error: strategy generation failed: file_write_failed\n"
            "write strategies/keep.txt: no space left on device\n");
  EXPECT_EQ(readFile(dir / "kept.txt"), "--split 1\n");
  EXPECT_EQ(readFile(dir / "left.txt"), "keep.txt\n");
  EXPECT_EQ(readFile(dir / "out.txt"), "");
}

// The summary that cannot be written is a failure; the file is whole.
TEST(GenerationMode, SummaryThatCannotBeWrittenEndsWithStatus1) {
  TempDir dir;
  makeWorkspace(dir.path(), templateConfig());
  EXPECT_EQ(runQuorlixInShell(dir.path(), "", {"--generate-strategies", "g.txt"}, "> /dev/full 2> err.txt"), 1);
  EXPECT_EQ(readFile(dir / "err.txt"),
            "Runtime error: the generation's summary could not be written: write standard output: no space left on "
            "device\n");
  const std::string lines = readFile(dir / "strategies/g.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
}

}  // namespace
}  // namespace quorlix::testing
