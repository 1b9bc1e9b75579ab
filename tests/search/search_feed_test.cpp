// The search's feed driven by hand, one line at a time, against scripted
// verdicts: no line twice, winners only after two confirmations, each report
// once with the lowest score, the budget and the winners respected.
#include "search/search_feed.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_feed.hpp"
#include "engine/strategy_record.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "generator/random_source.hpp"
#include "probe/probe_outcome.hpp"
#include "report/result_files_sink.hpp"
#include "search/mutation.hpp"
#include "search/position.hpp"
#include "search/strategy_line.hpp"

namespace quorlix::search {
namespace {

namespace fs = std::filesystem;

// A scripted censor: a third of the score each for a cut from the Host
// field, a ladder, and a cut at exactly 6. `run` counts the runs of a line.
int censorScore(const std::string& line) {
  bool host = false, ladder = false, six = false;
  for (const LineOption& option : parseLine(line)) {
    if (!option.value || !isDesyncOption(option.name)) continue;
    const auto position = Position::parse(*option.value);
    if (!position) continue;
    host = host || position->anchor == 'h';
    ladder = ladder || position->repeats > 1;
    six = six || position->offset == 6;
  }
  return host && ladder && six ? 100 : (host ? 33 : 0) + (ladder ? 33 : 0) + (six ? 33 : 0);
}

class SearchFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::create_directories(dir_.path() / "results");
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  // Runs the feed to its end on one thread; `score(line, run)` scores the
  // run-th run (0-based) of a line.
  SearchResult drive(
      SearchFeed& feed, const std::function<int(const std::string&, int)>& score,
      const std::function<bool()>& stopAfterEach = [] { return false; }) {
    feed.planned(3);
    const Context ctx;
    while (std::optional<std::string> line = feed.next(ctx)) {
      const int run = runs_[*line]++;
      engine::StrategyRun outcome;
      outcome.score = score(*line, run);
      outcome.started = true;
      outcome.results.push_back(probe::ProbeOutcome{});
      feed.finished(*line, std::move(outcome));
      if (stopAfterEach()) ctx.cancel();
    }
    return feed.finish();
  }

  // The STRATEGY lines of a result file, in order.
  static std::vector<std::string> reported(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(fs::path("results") / file);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("STRATEGY: ")) lines.push_back(line.substr(10));
    }
    return lines;
  }

  test::TempDir dir_;
  fs::path previous_;
  std::mt19937_64 engine_{11};
  generator::EngineRandom random_{engine_};
  engine::GlobalStats stats_{std::chrono::steady_clock::now(), 1, 300, 1, 1, 1};
  report::ResultFilesSink reports_;
  engine::Logger log_{STDERR_FILENO};
  engine::StrategyRecorder recorder_{stats_, reports_, log_};
  std::map<std::string, int> runs_;
  MutationChoices choices_{{"split", "disorder", "fake"}, {"", "+s", "+h", "+se"}, {"ya.ru"}, {"a"}};
};

TEST_F(SearchFeedTest, BreedsToWinnersConfirmsEachAndNeverRunsALineTwice) {
  SearchFeed feed({.winnersFile = "w.txt", .budget = 300, .winners = 2, .seed = {}},
                  {"--split 1+h", "--disorder 1+s", "--fake 3"}, choices_, nullptr, random_, stats_, recorder_);
  const SearchResult result = drive(feed, [](const std::string& line, int) { return censorScore(line); });

  ASSERT_GE(result.winners.size(), 2u);
  EXPECT_LE(result.strategies, 300);
  std::set<std::string> canonical;
  for (const auto& [line, runs] : runs_) {
    EXPECT_TRUE(canonical.insert(canonicalLine(line)).second) << "run twice under two spellings: " << line;
    // Three runs for a line at 100 % (its two confirmations), one for any other.
    EXPECT_EQ(runs, censorScore(line) == 100 ? 3 : 1) << line;
  }
  EXPECT_EQ(static_cast<std::size_t>(result.strategies), runs_.size());
  // Each winner's report once, in the 100 % file; every line reported once.
  const std::vector<std::string> winners = reported("results_100.txt");
  EXPECT_EQ(std::set<std::string>(winners.begin(), winners.end()),
            std::set<std::string>(result.winners.begin(), result.winners.end()));
  EXPECT_EQ(stats_.strategiesChecked.load(), result.strategies);
  ASSERT_TRUE(result.best.has_value());
  EXPECT_EQ(result.best->score, 100);
}

TEST_F(SearchFeedTest, TheSameSeedGivesTheSameLinesInTheSameOrder) {
  std::vector<std::vector<std::string>> orders;
  for (int pass = 0; pass < 2; ++pass) {
    std::mt19937_64 engine(99);
    generator::EngineRandom random(engine);
    engine::GlobalStats stats{std::chrono::steady_clock::now(), 1, 60, 1, 1, 1};
    engine::StrategyRecorder recorder(stats, reports_, log_);
    SearchFeed feed({.winnersFile = "w.txt", .budget = 60, .winners = 60, .seed = 99}, {"--split 1+h", "--fake 2"},
                    choices_, nullptr, random, stats, recorder);
    feed.planned(3);
    const Context ctx;
    std::vector<std::string>& order = orders.emplace_back();
    while (std::optional<std::string> line = feed.next(ctx)) {
      order.push_back(*line);
      engine::StrategyRun run;
      run.score = censorScore(*line);
      run.started = true;
      feed.finished(*line, std::move(run));
    }
  }
  EXPECT_GT(orders[0].size(), 10u);
  EXPECT_EQ(orders[0], orders[1]);
}

TEST_F(SearchFeedTest, ALineThatFailsAConfirmationIsNoWinnerAndReportsItsLowestScore) {
  // The censor lets the second run of every line through half of the probes.
  SearchFeed feed({.winnersFile = "w.txt", .budget = 40, .winners = 5, .seed = {}}, {"--split 6:2:1+h", "--split 1"},
                  choices_, nullptr, random_, stats_, recorder_);
  const SearchResult result =
      drive(feed, [](const std::string& line, int run) { return run == 1 ? 50 : censorScore(line); });
  EXPECT_TRUE(result.winners.empty());
  EXPECT_TRUE(reported("results_100.txt").empty());
  const std::vector<std::string> half = reported("results_41_50.txt");
  EXPECT_NE(std::find(half.begin(), half.end(), "--split 6:2:1+h"), half.end());
  EXPECT_EQ(runs_.at("--split 6:2:1+h"), 3);
  ASSERT_TRUE(result.best.has_value());
  EXPECT_LT(result.best->score, 100);
}

TEST_F(SearchFeedTest, SpendsExactlyItsBudgetAndDropsLinesThatScoredNothing) {
  int drawn = 0;
  SearchFeed feed(
      {.winnersFile = "w.txt", .budget = 25, .winners = 5, .seed = {}}, {"--split 1"}, choices_,
      [&drawn] { return "--split " + std::to_string(++drawn) + " --auto none"; }, random_, stats_, recorder_);
  const SearchResult result = drive(feed, [](const std::string&, int) { return 0; });
  // Nothing scored: no line is bred from; random lines and the seed changed
  // a few times share the turns.
  EXPECT_EQ(result.strategies, 25);
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 24);
  EXPECT_EQ(reported("results_0.txt").size(), 25u);
  EXPECT_TRUE(result.winners.empty());
}

TEST_F(SearchFeedTest, RunsThreeSpellingsOfALineOnce) {
  SearchFeed feed({.winnersFile = "w.txt", .budget = 20, .winners = 5, .seed = {}}, {"--split 1", "-s1", "--split=1"},
                  choices_, nullptr, random_, stats_, recorder_);
  const SearchResult result = drive(feed, [](const std::string&, int) { return 0; });
  EXPECT_EQ(result.strategies, 20);
  EXPECT_EQ(std::ranges::count_if(runs_, [](const auto& run) { return canonicalLine(run.first) == "--split 1"; }), 1);
}

TEST_F(SearchFeedTest, ACancelledSearchLeavesAnUnconfirmedLineUnreported) {
  SearchFeed feed({.winnersFile = "w.txt", .budget = 100, .winners = 5, .seed = {}}, {"--split 6:2:1+h"}, choices_,
                  nullptr, random_, stats_, recorder_);
  const SearchResult result =
      drive(feed, [](const std::string& line, int) { return censorScore(line); }, [] { return true; });
  EXPECT_EQ(result.strategies, 1);
  EXPECT_TRUE(result.winners.empty());
  EXPECT_TRUE(reported("results_100.txt").empty());
  // Counted as cut short, never written.
  EXPECT_EQ(stats_.strategiesChecked.load(), 1);
}

}  // namespace
}  // namespace quorlix::search
