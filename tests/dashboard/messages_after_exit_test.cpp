// What quorlix says while its dashboard owns the terminal, and what becomes of
// reports it cannot save: every message reaches the terminal after the
// dashboard has given it back, in order; lost reports end the program with
// status 1; the result files hold whole reports only.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/faulty_http_server.hpp"
#include "fixtures/support/peer_required.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "main_mode_workspace.hpp"
#include "tmux_pane.hpp"

namespace quorlix::dashboard::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kScreenLimit = 15s;
constexpr auto kRunLimit = 90s;
constexpr auto kExitLimit = 20s;
constexpr const char* kRunFinished = "PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER";
const std::string kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// The reports of a result file; fails on anything that is not a whole report.
int wholeReports(const std::string& content) {
  int reports = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    EXPECT_EQ(content.compare(pos, 7, "<=====\n"), 0) << "no report starts at offset " << pos << ":\n" << content;
    const std::size_t end = content.find("=====>\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a partial report at offset " << pos << ":\n" << content.substr(pos);
      break;
    }
    ++reports;
    pos = end + 7;
  }
  return reports;
}

std::string regexEscape(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class MessagesAfterExit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/tmux", X_OK) != 0) QUORLIX_SKIP_WITHOUT_PEER("tmux is not installed");
    std::string whyNot;
    nginx_ = NginxTarget::start(&whyNot);
    if (!nginx_) GTEST_SKIP() << whyNot;
  }
  std::unique_ptr<NginxTarget> nginx_;
};

struct ReplacedFileCase {
  std::string name;
  std::function<void(const fs::path&)> replace;
  std::string reason;  // the save error after "Failed to save results for strategy --split N: "
  bool endBySignal;
};

// A target that takes connections and never answers: every probe runs into
// its 5-second time-out, so every strategy scores 0 and none is saved sooner
// than 7 s into the run.
class SilentTarget {
 public:
  SilentTarget() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentTarget() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool ok() const { return port_ != 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The file every strategy of the run is saved to is replaced once the
// dashboard is up: every report is lost, each loss is told after the end, and
// nothing blocks.
TEST_F(MessagesAfterExit, AResultFileReplacedMidRunLosesReportsLoudly) {
  const std::vector<ReplacedFileCase> cases = {
      {"directory", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); },
       "file open error: open results/results_0.txt: is a directory", true},
      {"fifo without a reader", [](const fs::path& p) { fs::remove(p), ::mkfifo(p.c_str(), 0644); },
       "file open error: results/results_0.txt is not a regular file", false},
  };
  constexpr int kStrategies = 3;
  SilentTarget target;
  ASSERT_TRUE(target.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainModeWorkspace workspace(target.url(), kStrategies);
    TmuxPane pane(workspace.path(), 100, 40, workspace.args(kStrategies), {.stderrOnPane = true, .launcher = {}});
    ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
    c.replace(workspace.path() / "results/results_0.txt");
    ASSERT_TRUE(pane.waitForText(kRunFinished, kRunLimit)) << pane.screen();
    // Nothing was written over the dashboard.
    EXPECT_EQ(pane.screen().find("Failed to save"), std::string::npos) << pane.screen();

    if (c.endBySignal) {
      const std::optional<pid_t> pid = pane.pid(kScreenLimit);
      ASSERT_TRUE(pid.has_value());
      ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    } else {
      pane.sendKeys("Escape");
    }
    const std::optional<int> status = pane.exitStatus(kExitLimit);
    ASSERT_TRUE(status.has_value()) << pane.screen();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(pane.sttyAfter(), pane.sttyBefore());
    EXPECT_TRUE(workspace.noCopyRunning());

    // The lines stay on the terminal after the program, in the order they were written.
    const std::string screen = pane.joinedScreen();
    std::string failures;
    for (int i = 0; i < kStrategies; ++i) {
      failures += kStamp + "Failed to save results for strategy --split [1-3]: " + regexEscape(c.reason) + "\n";
    }
    const std::string expected = failures + (c.endBySignal ? "Received signal: terminated\n" : "") +
                                 "Strategy reports lost: 3 \\(they could not be saved to the result files\\)\n";
    EXPECT_TRUE(std::regex_search(screen, std::regex(expected))) << screen;
    fs::remove_all(workspace.path() / "results/results_0.txt");  // reading a FIFO back would block
    EXPECT_EQ(workspace.reportCount(), 0);
  }
}

// Results on a file system with one page left: what fits is kept whole, the
// report that does not fit is cut back out of the file, and the losses count.
TEST_F(MessagesAfterExit, ANearlyFullFileSystemKeepsWholeReportsAndCountsTheLost) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  constexpr int kStrategies = 4;
  MainModeWorkspace workspace(nginx_->url(), kStrategies);
  // Six long targets make a report of about 1.6 KB: two fit the last page, the third tears.
  {
    std::ofstream targets(workspace.path() / "targets/local.txt");
    for (int i = 0; i < 6; ++i) targets << nginx_->url() << i << std::string(200, 'p') << "\n";
  }
  // In a mount namespace of its own, so that the mount goes with the run
  // whatever happens to the test; the result files are copied out at the end.
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs results || exit 99\n"
      "for f in 0 1_10 11_20 21_30 31_40 41_50 51_60 61_70 71_80 81_90 91_99 100; do : > results/results_$f.txt; done\n"
      "head -c 61440 /dev/zero > results/filler || exit 98\n"
      "\"$0\" \"$@\"; status=$?\n"
      "mkdir -p saved && cp results/results_*.txt saved/\n"
      "exit $status\n";
  TmuxPane pane(
      workspace.path(), 100, 40, workspace.args(2),
      {.stderrOnPane = false, .launcher = {"unshare", "--mount", "--propagation", "private", "sh", "-c", script}});
  const std::optional<int> early = pane.exitStatus(2s);
  if (early == 99) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << pane.standardError();
  ASSERT_TRUE(pane.waitForText(kRunFinished, kRunLimit)) << pane.screen();
  pane.sendKeys("Escape");
  const std::optional<int> status = pane.exitStatus(kExitLimit);
  ASSERT_TRUE(status.has_value()) << pane.screen();
  EXPECT_EQ(*status, 1) << pane.standardError();

  const std::string err = pane.standardError();
  const std::regex failure(kStamp +
                           "Failed to save results for strategy --split [1-4]: file write "
                           "error: write results/results_[0-9_]+\\.txt: no space left on device\n");
  const auto lost =
      static_cast<int>(std::distance(std::sregex_iterator(err.begin(), err.end(), failure), std::sregex_iterator()));
  EXPECT_GE(lost, 1) << err;
  EXPECT_NE(err.find("Strategy reports lost: " + std::to_string(lost) + " "), std::string::npos) << err;
  // Every report is either whole in its file or counted as lost.
  int saved = 0;
  for (const auto& file : fs::directory_iterator(workspace.path() / "saved")) {
    SCOPED_TRACE(file.path().filename().string());
    saved += wholeReports(test::readFile(file.path()));
  }
  EXPECT_GE(saved, 1);
  EXPECT_EQ(saved + lost, kStrategies);
  EXPECT_TRUE(workspace.noCopyRunning());
}

// Closing the terminal window hangs the terminal up: the run ends as on
// SIGTERM, and no proxy copy is left behind.
TEST_F(MessagesAfterExit, ClosingTheTerminalEndsTheRunAndItsCopies) {
  // A target that never answers keeps each copy up for the probe time-out,
  // so the hang-up meets a run in progress.
  test::FaultyHttpServer silent(test::HttpScript::NeverAnswers);
  MainModeWorkspace workspace(silent.url(), 30);
  TmuxPane pane(workspace.path(), 100, 40, workspace.args(2));
  ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
  const std::optional<pid_t> pid = pane.pid(kScreenLimit);
  ASSERT_TRUE(pid.has_value());
  const auto deadline = Clock::now() + kScreenLimit;
  while (workspace.noCopyRunning() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(workspace.copyRunning());
  pane.closeTerminal();
  const auto gone = Clock::now() + 5s;
  while (::kill(*pid, 0) == 0 && Clock::now() < gone) std::this_thread::sleep_for(20ms);
  EXPECT_NE(::kill(*pid, 0), 0) << "quorlix still runs after the hang-up";
  EXPECT_TRUE(workspace.noCopyRunning());
  EXPECT_EQ(pane.standardError(), "Received signal: hangup\n");
}

}  // namespace
}  // namespace quorlix::dashboard::testing
