// The real quorlix in search mode on a tmux pane, with the stand-in proxy as
// its copies and a censor in front of them whose holes are known: a site
// blocked by its whole name, one that needs a cut at exactly one place in the
// Host field, and one that needs a ladder of cuts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
constexpr auto kRunLimit = 120s;
constexpr auto kExitLimit = 20s;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The STRATEGY lines of one result file, or of all of them.
std::vector<std::string> reported(const fs::path& workspace, const std::string& file = {}) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(workspace / "results")) {
    if (!file.empty() && entry.path().filename() != file) continue;
    for (const std::string& line : linesOf(test::readFile(entry.path()))) {
      if (line.starts_with("STRATEGY: ")) lines.push_back(line.substr(10));
    }
  }
  return lines;
}

class SearchMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/tmux", X_OK) != 0) QUORLIX_SKIP_WITHOUT_PEER("tmux is not installed");
    std::string whyNot;
    nginx_ = NginxTarget::start(&whyNot);
    if (!nginx_) QUORLIX_SKIP_WITHOUT_PEER(whyNot);
    workspace_ = std::make_unique<MainModeWorkspace>(nginx_->url(), 0);
    host_ = "localhost:" + std::to_string(nginx_->port());
  }

  // Targets: one URL per path, through the name "localhost".
  void writeTargets(const std::vector<std::string>& paths) const {
    std::ofstream targets(workspace_->path() / "targets/local.txt");
    for (const std::string& path : paths) targets << "http://" << host_ << path << "\n";
  }
  // The three sites' rules: the whole name; two overlapping pieces that only
  // a cut at 6 from the start of the Host field's value splits both of (or
  // two cuts); three short windows that need cuts near 2, 5 and 8.
  std::string threeSiteCensor() const {
    return "/easy=" + host_ + ";/exact=" + host_.substr(0, 7) + "|" + host_.substr(5) +
           ";/ladder=oca|lho|st:" + host_.substr(10, 1);
  }
  std::vector<std::string> searchArgs(const std::string& extra) const {
    std::vector<std::string> args = {"--search=found.txt", "--target=local.txt", "--http-method=GET",
                                     "--http-version=1.1", "--tls-version=1.3",  "--connection-timeout=5",
                                     "--timeout=5",        "--threads=4"};
    std::istringstream words(extra);
    for (std::string word; words >> word;) args.push_back(word);
    return args;
  }
  PaneOptions censored(const std::string& rules) const {
    return PaneOptions{.launcher = {"env", "STANDIN_CENSOR=" + rules}};
  }
  fs::path winnersFile() const { return workspace_->path() / "strategies/found.txt"; }

  std::unique_ptr<NginxTarget> nginx_;
  std::unique_ptr<MainModeWorkspace> workspace_;
  std::string host_;
};

TEST_F(SearchMode, FindsLinesForAnExactCutAndALadderAndConfirmsThem) {
  writeTargets({"/easy", "/exact", "/ladder"});
  TmuxPane pane(workspace_->path(), 160, 40, searchArgs("--budget=300 --winners=2 --seed=3"),
                censored(threeSiteCensor()));
  ASSERT_TRUE(pane.waitForText("PRESS CTRL-C TO EXIT.", kRunLimit)) << pane.screen();
  EXPECT_TRUE(std::regex_search(pane.screen(), std::regex(R"(STRATEGIES: +[0-9]+ / 300)"))) << pane.screen();
  pane.sendKeys("Escape");
  const std::optional<int> status = pane.exitStatus(kExitLimit);
  ASSERT_TRUE(status.has_value()) << pane.screen();
  EXPECT_EQ(*status, 0) << pane.standardError();
  EXPECT_TRUE(workspace_->noCopyRunning());

  const std::vector<std::string> winners = linesOf(test::readFile(winnersFile()));
  ASSERT_GE(winners.size(), 2u);
  EXPECT_TRUE(std::ranges::is_sorted(winners, {}, &std::string::size));
  // Each winner was confirmed and reported once, in the 100 % file only.
  const std::vector<std::string> full = reported(workspace_->path(), "results_100.txt");
  EXPECT_EQ(std::set<std::string>(full.begin(), full.end()), std::set<std::string>(winners.begin(), winners.end()));
  EXPECT_EQ(full.size(), winners.size());
  // No line was run twice as a candidate: one report each.
  const std::vector<std::string> all = reported(workspace_->path());
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  EXPECT_LE(all.size(), 300u);

  std::smatch summary;
  const std::string screen = pane.joinedScreen();
  ASSERT_TRUE(std::regex_search(
      screen, summary,
      std::regex(R"(Searched ([0-9]+) strategies \(([0-9]+) probes\) in [0-9]+ s: ([0-9]+) winners, best: (.*))")))
      << screen;
  EXPECT_EQ(std::stoul(summary[1]), all.size());
  EXPECT_EQ(std::stoul(summary[3]), winners.size());
  EXPECT_EQ(summary[4], winners.front());
}

TEST_F(SearchMode, WithNoWinnerItEndsWithStatusOneAndLeavesTheOldFile) {
  writeTargets({"/easy"});
  std::ofstream(winnersFile()) << "--split 1 --from-an-earlier-search\n";
  // A one-byte pattern no cut can split.
  TmuxPane pane(workspace_->path(), 160, 40, searchArgs("--budget=12 --seed=1"), censored("/easy=G"));
  ASSERT_TRUE(pane.waitForText("PRESS CTRL-C TO EXIT.", kRunLimit)) << pane.screen();
  pane.sendKeys("Escape");
  const std::optional<int> status = pane.exitStatus(kExitLimit);
  ASSERT_TRUE(status.has_value()) << pane.screen();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(test::readFile(winnersFile()), "--split 1 --from-an-earlier-search\n");
  EXPECT_EQ(reported(workspace_->path(), "results_0.txt").size(), 12u);
  EXPECT_TRUE(
      std::regex_search(pane.joinedScreen(),
                        std::regex(R"(Searched 12 strategies \(12 probes\) in [0-9]+ s: 0 winners, best: .+ at 0 %)")))
      << pane.joinedScreen();
}

TEST_F(SearchMode, CtrlCWritesTheWinnersConfirmedSoFarWhole) {
  writeTargets({"/easy"});
  TmuxPane pane(workspace_->path(), 160, 40, searchArgs("--budget=100000 --winners=100000 --threads=2"),
                censored("/easy=" + host_));
  // Wait for the first confirmed winner, then interrupt the search.
  const auto deadline = Clock::now() + kRunLimit;
  while (reported(workspace_->path(), "results_100.txt").empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(reported(workspace_->path(), "results_100.txt").empty()) << pane.screen();
  pane.sendKeys("C-c");
  const std::optional<int> status = pane.exitStatus(kExitLimit);
  ASSERT_TRUE(status.has_value()) << pane.screen();
  EXPECT_EQ(*status, 0) << pane.standardError();
  EXPECT_TRUE(workspace_->noCopyRunning());
  const std::string text = test::readFile(winnersFile());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> winners = linesOf(text);
  const std::vector<std::string> full = reported(workspace_->path(), "results_100.txt");
  EXPECT_EQ(std::set<std::string>(winners.begin(), winners.end()), std::set<std::string>(full.begin(), full.end()));
  // The search stopped at the key: nowhere near its budget.
  EXPECT_LT(reported(workspace_->path()).size(), 100000u);
}

}  // namespace
}  // namespace quorlix::dashboard::testing
