// The pool driving real proxy copies (the stand-in as byedpi/ciadpi_copy)
// through the program's process manager, with a recording executor where the
// calls themselves are what is checked.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/run_log.hpp"
#include "engine/worker_pool.hpp"
#include "pool_workspace.hpp"

namespace quorlix::engine {
namespace {

using testing::RecordingExecutor;
using testing::RecordingProcessManager;

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

RunSettings settingsFor(std::string methods, std::string httpVersions, std::string tlsVersions, int threads) {
  RunSettings settings;
  settings.HTTPMethod = std::move(methods);
  settings.HTTPVersion = std::move(httpVersions);
  settings.TLSVersion = std::move(tlsVersions);
  settings.Threads = threads;
  return settings;
}

probe::RequestResult failureFor(const RecordingExecutor::Call& call, std::string error) {
  probe::RequestResult result;
  result.StatusCode = "000";
  result.Method = call.method;
  result.HTTPVersion = call.httpVersion;
  result.TLSVersion = call.tlsVersion;
  result.URL = call.url;
  result.Error = std::move(error);
  return result;
}

class WorkerPoolRun : public testing::PoolWorkspace {
 protected:
  void run(const std::vector<std::string>& strategies, const std::vector<std::string>& targets,
           const RunSettings& settings) {
    GlobalStats& stats = makeStats(targets.size(), strategies.size(), settings);
    runByeDPICheck(ctx_, config_, strategies, targets, stats, settings, manager_, executor_);
  }
  std::string port(int worker) const { return std::to_string(config_.Byedpi.ThreadPorts[static_cast<std::size_t>(worker)]); }

  Context ctx_;
  std::shared_ptr<RecordingProcessManager> manager_ = std::make_shared<RecordingProcessManager>();
  std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>();
};

TEST_F(WorkerPoolRun, ProbesGoInTargetMethodVersionOrderWithoutHttp3OverTls12) {
  const std::vector<std::string> targets = {"http://a.test/", "http://b.test/"};
  run({"--split 1"}, targets, settingsFor("GET+POST", "2+3", "1.2+1.3", 1));

  std::vector<RecordingExecutor::Call> expected;
  const std::string proxy = "127.0.0.1:" + port(0);
  for (const auto& url : targets) {
    for (const char* method : {"GET", "POST"}) {
      expected.push_back({url, method, "2", "1.2", proxy});
      expected.push_back({url, method, "2", "1.3", proxy});
      expected.push_back({url, method, "3", "1.3", proxy});
    }
  }
  EXPECT_EQ(executor_->calls(), expected);

  const auto starts = manager_->starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, (std::vector<std::string>{"--ip", "127.0.0.1", "--port", port(0), "--split", "1"}));
  EXPECT_EQ(manager_->stops(), std::vector<int>{starts[0].pid});

  EXPECT_EQ(stats_->TotalRequestsTotal.load(), 12);
  EXPECT_EQ(stats_->TotalRequests.load(), 12);
  EXPECT_EQ(stats_->StrategiesChecked.load(), 1);
  EXPECT_EQ(stats_->Histogram[11].load(), 1);
  EXPECT_TRUE(stats_->Done.load());
  EXPECT_NE(stats_->GetEndTime(), Clock::time_point{});

  const auto reports = allReports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports.count("results_100.txt"), 1u);
  EXPECT_EQ(reports.at("results_100.txt")[0].strategy, "--split 1");
  EXPECT_EQ(reports.at("results_100.txt")[0].lines.size(), 12u);
}

TEST_F(WorkerPoolRun, FourWorkersTakeThreeLinesOnceEachOnTheirOwnPorts) {
  const std::vector<std::string> strategies = {"--split 1", "--split 2", "--split 3"};
  run(strategies, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 4));

  const std::set<std::string> ownPorts = {port(0), port(1), port(2), port(3)};
  std::multiset<std::string> started;
  for (const auto& start : manager_->starts()) {
    ASSERT_EQ(start.args.size(), 6u);
    EXPECT_TRUE(start.running);
    EXPECT_EQ(ownPorts.count(start.args[3]), 1u) << start.args[3];
    started.insert(start.args[4] + " " + start.args[5]);
  }
  EXPECT_EQ(started, std::multiset<std::string>(strategies.begin(), strategies.end()));
  EXPECT_EQ(stats_->StrategiesChecked.load(), 3);
  EXPECT_EQ(stats_->Histogram[11].load(), 3);
  EXPECT_EQ(stats_->TotalRequests.load(), 3);
  const auto reports = allReports();
  std::multiset<std::string> reported;
  for (const auto& report : reports.at("results_100.txt")) reported.insert(report.strategy);
  EXPECT_EQ(reported, started);
}

TEST_F(WorkerPoolRun, PortTakenByAnotherProgramGivesTheBusyMessage) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  config_.Byedpi.ThreadPorts[0] = ntohs(address.sin_port);

  run({"--disorder 1"}, {"http://a.test/", "http://b.test/"}, settingsFor("GET+HEAD", "1.1+2", "1.3", 1));
  ::close(listener);

  EXPECT_TRUE(executor_->calls().empty());
  EXPECT_TRUE(manager_->stops().empty());
  const auto reports = allReports();
  ASSERT_EQ(reports.count("results_0.txt"), 1u);
  const auto& report = reports.at("results_0.txt").at(0);
  EXPECT_EQ(report.score, 0);
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_EQ(report.lines[0].substr(0, 3), "000");
  EXPECT_TRUE(report.lines[0].ends_with(fmt::format("ciadpi port {} is busy. Please change port", port(0))))
      << report.lines[0];
  EXPECT_EQ(stats_->TotalRequestsTotal.load(), 8);
  EXPECT_EQ(stats_->TotalRequests.load(), 1);  // one instead of the planned 8
  EXPECT_EQ(stats_->Histogram[0].load(), 1);
  EXPECT_EQ(stats_->StrategiesChecked.load(), 1);
}

TEST_F(WorkerPoolRun, CopyThatEndsAtOnceOrCannotRunIsNotRunning) {
  // The stand-in's knob makes it exit at once; a missing file cannot be run at all.
  run({"--test-exit=0", "--test-exit=3"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 2));
  std::filesystem::remove(root_ / "byedpi" / "ciadpi_copy");
  run({"--split 1"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));

  const auto reports = allReports().at("results_0.txt");
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& report : reports) {
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_TRUE(report.lines[0].starts_with("000")) << report.lines[0];
    EXPECT_TRUE(report.lines[0].ends_with("ciadpi not running after 2 seconds")) << report.lines[0];
  }
  EXPECT_TRUE(executor_->calls().empty());
}

TEST_F(WorkerPoolRun, CancelDuringSettlingWaitSendsNothingStopsTheCopyAndWritesNoReport) {
  int startedPid = 0;
  manager_->afterStart = [&](const StartResult& started) {
    startedPid = started.pid;
    ctx_.cancel();  // the settling wait begins right after this start returns
  };
  run({"--split 1", "--split 2"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));

  EXPECT_TRUE(executor_->calls().empty());
  ASSERT_NE(startedPid, 0);
  EXPECT_EQ(manager_->stops(), std::vector<int>{startedPid});
  EXPECT_TRUE(processGone(startedPid));
  EXPECT_EQ(manager_->starts().size(), 1u) << "the second line is dropped after the cancellation";
  // Counted with score 0, but not reported: the copy was never asked anything.
  EXPECT_EQ(stats_->StrategiesChecked.load(), 1);
  EXPECT_EQ(stats_->Histogram[0].load(), 1);
  EXPECT_EQ(stats_->TotalRequests.load(), 0);
  EXPECT_TRUE(stats_->Done.load());
  EXPECT_TRUE(allReports().empty());
}

struct CancelCase {
  const char* name;
  int cancelAtCall;        // the probe during which the run is cancelled
  bool probeSucceeds;      // what that probe still reports
  int probesSent;
  bool reportWritten;
};

class CancelDuringProbes : public WorkerPoolRun, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDuringProbes, OnlyAnEvaluationThatRanToItsEndIsReported) {
  const CancelCase c = GetParam();
  executor_->answer = [&](const Context& ctx, const RecordingExecutor::Call& call, int n) {
    if (n != c.cancelAtCall) return testing::successFor(call);
    ctx_.cancel();
    EXPECT_TRUE(ctx.cancelled()) << "the probe's context follows the run's";
    return c.probeSucceeds ? testing::successFor(call) : failureFor(call, "context canceled");
  };
  run({"--split 1"}, {"http://a.test/"}, settingsFor("GET+POST+HEAD", "1.1", "1.3", 1));

  EXPECT_EQ(static_cast<int>(executor_->calls().size()), c.probesSent);
  EXPECT_EQ(stats_->TotalRequests.load(), c.probesSent);
  EXPECT_EQ(stats_->StrategiesChecked.load(), 1);
  EXPECT_EQ(manager_->stops().size(), 1u);
  EXPECT_EQ(allReports().empty(), !c.reportWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelDuringProbes,
    ::testing::Values(CancelCase{"first_probe_succeeds_rest_skipped", 0, true, 1, false},
                      CancelCase{"middle_probe_fails", 1, false, 2, false},
                      CancelCase{"last_probe_fails", 2, false, 3, false},
                      CancelCase{"last_probe_succeeds", 2, true, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerPoolRun, SaveFailureIsLoggedAndTheStrategyStillCounted) {
  std::filesystem::remove(root_ / "results" / "results_100.txt");
  std::filesystem::create_directory(root_ / "results" / "results_100.txt");
  char logPath[] = "/tmp/qx_pool_log_XXXXXX";
  const int logFd = ::mkstemp(logPath);
  ASSERT_GE(logFd, 0);
  processLogger().SetOutput(logFd);
  run({"--split 1+s"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));
  processLogger().SetOutput(STDERR_FILENO);
  ::close(logFd);
  const std::string log = testing::readFile(logPath);
  std::filesystem::remove(logPath);

  const std::regex expected(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to save results for strategy --split 1\+s: )"
      R"(file open error: open results/results_100\.txt: is a directory
)");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
  EXPECT_EQ(stats_->StrategiesChecked.load(), 1);
  EXPECT_EQ(stats_->Histogram[11].load(), 1);
  EXPECT_EQ(stats_->ReportsLost.load(), 1);
}

}  // namespace
}  // namespace quorlix::engine
