// The verdicts of a run reach the sink the program hands down; the engine
// keeps the counts, skips the report of an evaluation cut short, and logs
// a report the sink could not save.
#include "engine/strategy_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_sink.hpp"

namespace quorlix::engine {
namespace {

// Keeps what it is handed; refuses the strategies named in `refused`.
class KeepingSink final : public report::ReportSink {
 public:
  // The strategy is copied because a string_view is only as good as the text behind it; of the
  // results only their number is kept.
  struct Kept {
    std::string strategy;
    std::size_t results;
    int score;
  };
  // Filled by the test before the first record call, since this access does not take the lock.
  std::vector<std::string> refused;
  std::vector<Kept> kept;

  // A refused strategy returns its error before anything is stored, so it leaves no trace in kept.
  // A default Error means success.
  Error record(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score) override {
    std::lock_guard lock(mu_);
    if (std::ranges::find(refused, strategy) != refused.end()) return Error::plain("disk full");
    kept.push_back({std::string(strategy), results.size(), score});
    return {};
  }

 private:
  std::mutex mu_;
};

// Three calls take the three ways through the recorder: saved, cut short and refused by the sink.
// All three raise strategiesChecked and a histogram bin, but only the first ends up in kept.
TEST(StrategyRecorder, HandsCompleteVerdictsToTheSinkAndCountsEveryOne) {
  const test::TempDir dir;
  const std::string logPath = (dir.path() / "run.log").string();
  const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  Logger log(logFd);
  GlobalStats stats(Clock::now(), 0, 0, 1, 1, 1);
  KeepingSink sink;
  sink.refused = {"--lost"};
  StrategyRecorder recorder(stats, sink, log);
  const std::vector<probe::ProbeOutcome> two(2);

  recorder.record("--a", two, 100, Evaluation::Complete);
  // This verdict must not reach the sink: its score of 0 would otherwise be kept as if the
  // strategy had really failed.
  recorder.record("--cut", two, 0, Evaluation::CutShortByCancellation);
  recorder.record("--lost", two, 42, Evaluation::Complete);
  ::close(logFd);

  ASSERT_EQ(sink.kept.size(), 1u) << "only the complete verdict that the sink took is kept";
  EXPECT_EQ(sink.kept[0].strategy, "--a");
  EXPECT_EQ(sink.kept[0].results, 2u);
  EXPECT_EQ(sink.kept[0].score, 100);
  EXPECT_EQ(stats.strategiesChecked.load(), 3);
  EXPECT_EQ(stats.histogram[11].load(), 1);
  EXPECT_EQ(stats.histogram[0].load(), 1) << "a verdict cut short is still counted";
  // The refused report still counts under its score: 42 belongs to 41-50, which is bin 5.
  EXPECT_EQ(stats.histogram[5].load(), 1);
  EXPECT_EQ(stats.reportsLost.load(), 1);
  const std::string text = test::readFile(logPath);
  // regex_match has to cover the whole log, so this also proves that the saved and the cut-short
  // verdicts logged nothing.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to save results for strategy --lost: disk full
)"))) << text;
}

}  // namespace
}  // namespace quorlix::engine
