// The real quorlix in main mode on a tmux pane: what the screen shows, the
// keys, the signals, and that the terminal, the result files and the proxy
// copies are left as they should be.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/faulty_http_server.hpp"
#include "fixtures/support/peer_required.hpp"
#include "fixtures/support/process.hpp"
#include "main_mode_workspace.hpp"
#include "tmux_pane.hpp"

namespace quorlix::dashboard::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kScreenLimit = 15s;
constexpr auto kRunLimit = 90s;
constexpr auto kExitLimit = 20s;

// "LABEL:" and its value as a settings row shows them (value at column 35).
std::string settingsRow(const std::string& label, const std::string& value) {
  std::string row = "  " + label + ":";
  row.resize(35, ' ');
  return row + value;
}

// The first row of the pane.
std::string topRow(const TmuxPane& pane) {
  const std::string screen = pane.screen();
  return screen.substr(0, screen.find('\n'));
}

class DashboardEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/tmux", X_OK) != 0) QUORLIX_SKIP_WITHOUT_PEER("tmux is not installed");
  }

  // After the program has ended: status 0, terminal modes as before, no copy left.
  void expectCleanEnd(const TmuxPane& pane, const MainModeWorkspace& workspace) {
    const std::optional<int> status = pane.exitStatus(kExitLimit);
    ASSERT_TRUE(status.has_value()) << pane.screen();
    EXPECT_EQ(*status, 0) << pane.standardError();
    EXPECT_FALSE(pane.sttyBefore().empty());
    EXPECT_EQ(pane.sttyAfter(), pane.sttyBefore());
    EXPECT_TRUE(workspace.noCopyRunning());
  }
};

// Needs a local nginx as the probes' target.
class DashboardRun : public DashboardEndToEnd {
 protected:
  void SetUp() override {
    DashboardEndToEnd::SetUp();
    if (IsSkipped()) return;
    std::string whyNot;
    nginx_ = NginxTarget::start(&whyNot);
    if (!nginx_) QUORLIX_SKIP_WITHOUT_PEER(whyNot);
  }
  std::unique_ptr<NginxTarget> nginx_;
};

TEST_F(DashboardEndToEnd, WithoutATerminalTheRunFailsBeforeAnyProxyStarts) {
  MainModeWorkspace workspace("http://127.0.0.1:9/", 3);
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workspace.path().string(),
                                   QUORLIX_BINARY};
  for (const auto& arg : workspace.args(3)) argv.push_back(arg);
  test::ChildProcess run = test::ChildProcess::start(
      argv, {.stdoutPath = workspace.path() / "out.txt", .stderrPath = workspace.path() / "err.txt"});
  const std::optional<int> status = run.waitExit(kExitLimit);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  std::ifstream err(workspace.path() / "err.txt");
  std::string line;
  std::getline(err, line);
  EXPECT_EQ(line,
            "Runtime error: TUI initialization failed: failed to create screen: standard input is not a terminal");
  EXPECT_EQ(workspace.reportCount(), 0);
  EXPECT_TRUE(workspace.noCopyRunning());
}

TEST_F(DashboardEndToEnd, ShowsTheSettingsAndEscapeEndsTheProgram) {
  // A target that never answers keeps the run going until Escape: copies
  // start in milliseconds, so a refused target would end it at once.
  test::FaultyHttpServer silent(test::HttpScript::NeverAnswers);
  MainModeWorkspace workspace(silent.url(), 3);
  TmuxPane pane(workspace.path(), 80, 40, workspace.args(2));
  ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
  ASSERT_TRUE(pane.waitForText("PRESS CTRL-C TO STOP AND EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER", kScreenLimit))
      << pane.screen();
  const std::string screen = pane.screen();
  for (const std::string& row :
       {settingsRow("TARGETS", "1"), settingsRow("TARGET FILE", "local.txt"), settingsRow("HTTP METHOD", "GET"),
        settingsRow("HTTP VERSION", "1.1"), settingsRow("TLS VERSION", "1.3"), settingsRow("CONNECTION TIMEOUT", "5 s"),
        settingsRow("TIMEOUT", "5 s"), settingsRow("THREADS", "2"), settingsRow("SKIP CERTIFICATE CHECK", "false"),
        settingsRow("STRATEGIES FILE", "list.txt"), std::string("      0%:"), std::string("    100%:")}) {
    EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
  }
  pane.sendKeys("Escape");
  expectCleanEnd(pane, workspace);
  EXPECT_EQ(pane.standardError(), "");
}

TEST_F(DashboardEndToEnd, ScrollsWithKeysAndTheWheelOn24Rows) {
  MainModeWorkspace workspace("http://127.0.0.1:9/", 3);
  TmuxPane pane(workspace.path(), 80, 24, workspace.args(1));
  ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
  auto topRowBecomes = [&](const std::string& expected) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      if (topRow(pane).starts_with(expected)) return true;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "top row is not " << expected << ":\n" << pane.screen();
    return false;
  };
  EXPECT_NE(pane.screen().find("\u2588"), std::string::npos) << "scrollbar thumb";
  pane.sendKeys("End");  // offset 13 of 37 lines
  topRowBecomes("  SKIP CERTIFICATE DOMAIN CHECK:");
  EXPECT_NE(pane.screen().find("RESULTS ARE IN THE 'RESULTS' FOLDER"), std::string::npos);
  pane.sendBytes("1b 5b 4d 60 21 21");  // wheel up: 3 lines
  topRowBecomes("  TIMEOUT:");
  pane.sendKeys("Home");
  topRowBecomes("  QUORLIX V0.1");
  pane.sendBytes("1b 5b 4d 61 21 21");  // wheel down
  topRowBecomes("  TARGET FILE:");
  pane.sendKeys("q");  // does nothing
  pane.sendKeys("Down");
  pane.sendKeys("Down");  // over the blank row 4
  topRowBecomes("  HTTP METHOD:");
  pane.sendKeys("C-c");
  expectCleanEnd(pane, workspace);
}

// The dashboard follows the terminal's size: the 37 lines fit on 40 rows, on
// 24 rows of 60 columns the scrollbar comes up in the new last column and the
// keys scroll by the new height, and growing back removes it.
TEST_F(DashboardEndToEnd, FollowsTheTerminalWhenItIsResized) {
  MainModeWorkspace workspace("http://127.0.0.1:9/", 3);
  TmuxPane pane(workspace.path(), 80, 40, workspace.args(1));
  ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
  const std::string thumb = "\u2588";
  EXPECT_EQ(pane.screen().find(thumb), std::string::npos) << "no scrollbar while everything fits";

  // Code points of each row that shows the thumb.
  auto thumbRowWidths = [&] {
    std::vector<std::size_t> widths;
    std::istringstream rows(pane.screen());
    for (std::string row; std::getline(rows, row);) {
      if (row.find(thumb) == std::string::npos) continue;
      widths.push_back(static_cast<std::size_t>(
          std::ranges::count_if(row, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; })));
    }
    return widths;
  };
  pane.resize(60, 24);
  ASSERT_TRUE(pane.waitForText(thumb, kScreenLimit)) << pane.screen();
  for (std::size_t width : thumbRowWidths()) EXPECT_EQ(width, 60u) << pane.screen();
  auto eventually = [](const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + kScreenLimit;
    while (!condition() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return condition();
  };
  pane.sendKeys("End");  // offset 13 of 37 lines on 24 rows
  EXPECT_TRUE(eventually([&] { return topRow(pane).starts_with("  SKIP CERTIFICATE DOMAIN CHECK:"); }))
      << pane.screen();

  pane.resize(80, 40);
  EXPECT_TRUE(eventually([&] { return pane.screen().find(thumb) == std::string::npos; })) << pane.screen();
  EXPECT_TRUE(topRow(pane).starts_with("  QUORLIX V0.1")) << pane.screen();
  pane.sendKeys("Escape");
  expectCleanEnd(pane, workspace);
}

TEST_F(DashboardEndToEnd, SignalsEndTheProgramAndAreNamed) {
  for (auto [signal, name] :
       {std::pair{SIGTERM, "terminated"}, std::pair{SIGINT, "interrupt"}, std::pair{SIGHUP, "hangup"}}) {
    SCOPED_TRACE(name);
    MainModeWorkspace workspace("http://127.0.0.1:9/", 3);
    TmuxPane pane(workspace.path(), 80, 40, workspace.args(1));
    ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
    const std::optional<pid_t> pid = pane.pid(kScreenLimit);
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(::kill(*pid, signal), 0);
    expectCleanEnd(pane, workspace);
    EXPECT_EQ(pane.standardError(), std::string("Received signal: ") + name + "\n");
  }
}

// The whole run: three strategies through the stand-in proxy to nginx.
TEST_F(DashboardRun, RunReachesItsEndAndStaysOnScreenUntilEscape) {
  MainModeWorkspace workspace(nginx_->url(), 3);
  TmuxPane pane(workspace.path(), 80, 40, workspace.args(3));
  ASSERT_TRUE(pane.waitForText("PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER", kRunLimit))
      << pane.screen();
  const std::string screen = pane.screen();
  EXPECT_NE(screen.find(settingsRow("STRATEGIES", "3 / 3")), std::string::npos) << screen;
  EXPECT_NE(screen.find(settingsRow("REQUESTS", "3 / 3")), std::string::npos) << screen;
  // All three succeed against nginx: the 100% row has a bar and its count.
  EXPECT_TRUE(std::regex_search(screen, std::regex(R"(    100%:    3 {61} 3)"))) << screen;
  EXPECT_EQ(workspace.reportCount(), 3);

  // The elapsed time is frozen, and a finished run on screen costs little.
  std::smatch elapsed;
  const std::regex elapsedRow("ELAPSED TIME: +([0-9hms]+)");
  ASSERT_TRUE(std::regex_search(screen, elapsed, elapsedRow));
  const std::string frozen = elapsed[1];
  const std::optional<pid_t> pid = pane.pid(kScreenLimit);
  ASSERT_TRUE(pid.has_value());
  const long ticksBefore = cpuTicks(*pid);
  std::this_thread::sleep_for(5s);
  const long ticks = cpuTicks(*pid) - ticksBefore;
  const std::string later = pane.screen();
  ASSERT_TRUE(std::regex_search(later, elapsed, elapsedRow));
  EXPECT_EQ(elapsed[1], frozen);
  // A generous bound: a busy loop would use all of the 5 s.
  EXPECT_LT(static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)), 0.5) << ticks << " ticks";

  pane.sendKeys("Escape");
  expectCleanEnd(pane, workspace);
  EXPECT_EQ(workspace.reportCount(), 3);
}

TEST_F(DashboardRun, CtrlCInTheMiddleOfARunEndsItAtOnce) {
  // Every probe waits on a target that never answers, so a copy is up for
  // the whole probe time-out: copies start in milliseconds, and against a
  // target that answers at once the run may be over before the key.
  test::FaultyHttpServer silent(test::HttpScript::NeverAnswers);
  MainModeWorkspace workspace(silent.url(), 30);
  TmuxPane pane(workspace.path(), 80, 40, workspace.args(1));
  ASSERT_TRUE(pane.waitForText("  QUORLIX V0.1", kScreenLimit)) << pane.screen();
  // Wait until a proxy copy is up, so that the keys meet a run in progress.
  const auto deadline = Clock::now() + kScreenLimit;
  while (workspace.noCopyRunning() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(workspace.copyRunning()) << pane.screen();
  pane.sendKeys("C-c");
  expectCleanEnd(pane, workspace);
  // A strategy cut short by the key is not reported, and the others never ran.
  EXPECT_EQ(workspace.reportCount(), 0);
  EXPECT_EQ(pane.standardError().find("Received signal"), std::string::npos);
}

}  // namespace
}  // namespace quorlix::dashboard::testing
