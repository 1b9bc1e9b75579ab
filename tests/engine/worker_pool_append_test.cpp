// 36 workers finishing at the same moments, all appending to one result file.
// Real starts are serialised two seconds apart, which keeps the writes apart;
// starts that succeed at once let every worker write together.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "core/run_options.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_stats.hpp"
#include "engine/running_copy.hpp"
#include "engine/worker_pool.hpp"
#include "fixtures/support/targets.hpp"
#include "pool_workspace.hpp"

namespace quorlix::engine {
namespace {

// Stands in for the real process manager without creating a process: a start succeeds at once and
// a stop is only counted. Workers call it concurrently, hence the atomics.
class InstantProcessManager final : public ProcessManager {
 public:
  std::expected<RunningCopy, StartFailure> start(const Context&, const std::string&, const std::vector<std::string>&,
                                                 Port port) override {
    // The copy is bound to this manager, so stopping it lands in the stop below. The increment is
    // atomic, which gives each copy its own number, from 100001 up.
    return RunningCopy(*this, Pid{++nextPid_}, port);
  }
  Error stop(Pid) override {
    stops_.fetch_add(1);
    return {};
  }
  // No exit status is ever reported, as for a copy that is still running.
  std::optional<WaitResult> exitStatus(Pid, Clock::duration) const override { return std::nullopt; }
  int stops() const { return stops_.load(); }

 private:
  std::atomic<pid_t> nextPid_{100000};
  std::atomic<int> stops_{0};
};

using WorkerPoolAppend = testing::PoolWorkspace;

TEST_F(WorkerPoolAppend, ThirtySixWorkersAppendEveryReportWhole) {
  // Long target names make each report tens of kilobytes.
  std::vector<std::string> targets;
  // The filler runs from 'a' to 'p', so the targets differ in more than their number. 16 names of
  // over 2000 bytes put at least 32,000 bytes into each report.
  for (int i = 0; i < 16; ++i)
    targets.push_back("http://t" + std::to_string(i) + ".test/" + std::string(2000, 'a' + i));
  std::vector<std::string> strategies;
  // 144 lines are four per worker on average, and each text is unique, so a report can be traced
  // to its strategy by name alone.
  for (int i = 0; i < 144; ++i) strategies.push_back("--split " + std::to_string(i));
  const RunOptions settings = testing::runOptions("GET", "1.1", "1.3", 36);
  GlobalStats& stats = makeStats(targets.size(), strategies.size(), settings);
  // services takes the manager by reference; this pointer keeps it alive through the run and for
  // the stop count afterwards.
  auto manager = std::make_shared<InstantProcessManager>();

  EXPECT_TRUE(runByeDPICheck(Context(), config_.byedpi, strategies, quorlix::test::targetsOf(targets), stats, settings,
                             services(*manager), std::make_shared<testing::RecordingExecutor>())
                  .ok());

  // With every probe passing, all strategies score 100 and so share this one file. Interleaved
  // writes would show up as a wrong number of reports or of lines within one.
  const auto reports = testing::parseReports(resultFile("results_100.txt"));
  EXPECT_EQ(reports.size(), strategies.size());
  EXPECT_EQ(static_cast<std::size_t>(stats.strategiesChecked.load()), reports.size());
  std::set<std::string> seen;
  for (const auto& report : reports) {
    EXPECT_EQ(report.lines.size(), targets.size()) << report.strategy;
    EXPECT_EQ(report.score, 100);
    EXPECT_TRUE(seen.insert(report.strategy).second) << "reported twice: " << report.strategy;
  }
  // Together with the duplicate check in the loop, this proves that each strategy was reported
  // exactly once, with none lost and none made up.
  EXPECT_EQ(seen, std::set<std::string>(strategies.begin(), strategies.end()));
  EXPECT_EQ(manager->stops(), 144);
  EXPECT_EQ(stats.histogram[11].load(), 144);
  // One method, one HTTP version and one TLS version make one probe per target: 144 * 16 = 2304,
  // both planned and done.
  EXPECT_EQ(stats.totalRequests.load(), 144 * 16);
  EXPECT_EQ(stats.totalRequestsTotal.load(), 144 * 16);
}

}  // namespace
}  // namespace quorlix::engine
