// The pool driving real proxy copies (the stand-in as byedpi/ciadpi_copy)
// through a real process manager, with a recording executor where the
// calls themselves are what is checked.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "engine/port.hpp"
#include "engine/port_availability.hpp"
#include "engine/process_id.hpp"
#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "engine/running_copy.hpp"
#include "engine/worker_pool.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/targets.hpp"
#include "pool_workspace.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::engine {
namespace {

using namespace std::chrono_literals;
using testing::RecordingExecutor;
using testing::RecordingProcessManager;

// Signal 0 delivers nothing and just asks whether the process exists. The errno test matters
// because kill also fails with EPERM for a live process of another user. A process that has ended
// but has not been reaped is still found, so true means dead and reaped.
bool processGone(Pid pid) { return ::kill(pid.value, 0) != 0 && errno == ESRCH; }

RunOptions settingsFor(std::string_view methods, std::string_view httpVersions, std::string_view tlsVersions,
                       int threads) {
  return testing::runOptions(methods, httpVersions, tlsVersions, threads);
}

probe::ProbeOutcome failureFor(const RecordingExecutor::Call& call, std::string error) {
  return probe::failedProbe(testing::kindOf(call), call.url, probe::FailureClass::Other, std::move(error));
}

class WorkerPoolRun : public testing::PoolWorkspace {
 protected:
  // Sizes the statistics from the targets and strategies, then hands the pool the recording
  // manager and executor, so a test reads its results from stats_, manager_, executor_ and the
  // report files afterwards. Changes to config_, the executor's answer or the manager's hook must
  // be made before the call, and fatal_ is overwritten by it.
  void run(const std::vector<std::string>& strategies, const std::vector<std::string>& targets,
           const RunOptions& settings) {
    GlobalStats& stats = makeStats(targets.size(), strategies.size(), settings);
    fatal_ = runByeDPICheck(ctx_, config_.byedpi, strategies, quorlix::test::targetsOf(targets), stats, settings,
                            services(*manager_), executor_);
  }
  // What ended the last run early, if anything.
  Error fatal_;
  // Takes the worker's index counted from 0, so port(0) is the first entry of threadPorts. The
  // text form is what the copy's arguments, the proxy address and the messages hold.
  std::string port(int worker) const {
    return std::to_string(config_.byedpi.threadPorts[static_cast<std::size_t>(worker)]);
  }

  Context ctx_;
  // Wraps processes_, which comes from the base class and is therefore already constructed when
  // this initializer runs.
  std::shared_ptr<RecordingProcessManager> manager_ = std::make_shared<RecordingProcessManager>(processes_);
  std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>();
};

// Two targets, two methods and three version pairs make 12 probes: HTTP 2 and 3 with TLS 1.2 and
// 1.3 would give four pairs, and HTTP 3 with 1.2 is dropped. One worker is used so that the order
// of the calls is fixed and can be compared as a list.
TEST_F(WorkerPoolRun, ProbesGoInTargetMethodVersionOrderWithoutHttp3OverTls12) {
  const std::vector<std::string> targets = {"http://a.test/", "http://b.test/"};
  run({"--split 1"}, targets, settingsFor("GET+POST", "2+3", "1.2+1.3", 1));

  std::vector<RecordingExecutor::Call> expected;
  const std::string proxy = "127.0.0.1:" + port(0);
  // The nesting is the expected order itself: the target changes slowest, then the method, then
  // the HTTP version, then the TLS version.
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
  // The worker puts its own address and port first and the strategy's words, split at the space,
  // after them.
  EXPECT_EQ(starts[0].args, (std::vector<std::string>{"--ip", "127.0.0.1", "--port", port(0), "--split", "1"}));
  EXPECT_EQ(manager_->stops(), std::vector<Pid>{starts[0].pid});

  EXPECT_EQ(stats_->totalRequestsTotal.load(), 12);
  EXPECT_EQ(stats_->totalRequests.load(), 12);
  EXPECT_EQ(stats_->strategiesChecked.load(), 1);
  // A strategy whose probes all succeed scores 100 and lands in slot 11 of the histogram; a score
  // of 0 lands in slot 0, as the failing runs below check.
  EXPECT_EQ(stats_->histogram[11].load(), 1);
  EXPECT_TRUE(stats_->done.load());
  EXPECT_NE(stats_->getEndTime(), Clock::time_point{});

  const auto reports = allReports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports.count("results_100.txt"), 1u);
  EXPECT_EQ(reports.at("results_100.txt")[0].strategy, "--split 1");
  EXPECT_EQ(reports.at("results_100.txt")[0].lines.size(), 12u);
}

// With more workers than lines, one worker finds nothing to do. Which worker takes which line is
// not fixed, so the strategies are compared as multisets, which ignore order but would still show
// a line that was taken twice.
TEST_F(WorkerPoolRun, FourWorkersTakeThreeLinesOnceEachOnTheirOwnPorts) {
  const std::vector<std::string> strategies = {"--split 1", "--split 2", "--split 3"};
  run(strategies, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 4));

  const std::set<std::string> ownPorts = {port(0), port(1), port(2), port(3)};
  std::multiset<std::string> started;
  for (const auto& start : manager_->starts()) {
    // Six arguments are the four of address and port plus the two words of the strategy, so index
    // 3 is the port and indexes 4 and 5 rebuild the line, such as "--split 2".
    ASSERT_EQ(start.args.size(), 6u);
    EXPECT_TRUE(start.running());
    EXPECT_EQ(ownPorts.count(start.args[3]), 1u) << start.args[3];
    started.insert(start.args[4] + " " + start.args[5]);
  }
  EXPECT_EQ(started, std::multiset<std::string>(strategies.begin(), strategies.end()));
  EXPECT_EQ(stats_->strategiesChecked.load(), 3);
  EXPECT_EQ(stats_->histogram[11].load(), 3);
  EXPECT_EQ(stats_->totalRequests.load(), 3);
  const auto reports = allReports();
  std::multiset<std::string> reported;
  for (const auto& report : reports.at("results_100.txt")) reported.insert(report.strategy);
  EXPECT_EQ(reported, started);
}

TEST_F(WorkerPoolRun, PortTakenByAnotherProgramGivesTheBusyMessage) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The zeroed port makes bind choose a free one, which getsockname then reads back. A fixed
  // number could already be in use on the machine running the test.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Has to precede run, which passes this configuration to the pool. port(0) in the message check
  // below then gives the occupied port too.
  config_.byedpi.threadPorts[0] = ntohs(address.sin_port);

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
  // The plan is 2 targets by 2 methods by 2 HTTP versions, 8 in all, and it stays at 8 although
  // the busy port leaves a single failed result in place of them.
  EXPECT_EQ(stats_->totalRequestsTotal.load(), 8);
  EXPECT_EQ(stats_->totalRequests.load(), 1);  // one instead of the planned 8
  EXPECT_EQ(stats_->histogram[0].load(), 1);
  EXPECT_EQ(stats_->strategiesChecked.load(), 1);
}

TEST_F(WorkerPoolRun, CopyThatEndsAtOnceIsNotRunning) {
  // The stand-in's knobs make it exit at once, once with words of its own.
  run({"--test-exit=0", "--test-stderr=invalid_value:-s1+x --test-exit=254"}, {"http://a.test/"},
      settingsFor("GET", "1.1", "1.3", 2));
  // A copy that exits is a bad result for its strategy, not a reason to end the run, unlike a
  // proxy file that cannot be executed at all.
  EXPECT_TRUE(fatal_.ok()) << fatal_.message();

  auto reports = allReports().at("results_0.txt");
  ASSERT_EQ(reports.size(), 2u);
  // The two workers may finish in either order. Sorting by the first line puts the plain message
  // before the one that continues with the copy's own words, because a text sorts ahead of a
  // longer one that begins with it.
  std::ranges::sort(reports, {}, [](const auto& report) { return report.lines.at(0); });
  ASSERT_EQ(reports[0].lines.size(), 1u);
  EXPECT_TRUE(reports[0].lines[0].starts_with("000")) << reports[0].lines[0];
  EXPECT_TRUE(reports[0].lines[0].ends_with("ciadpi not running after 2 seconds")) << reports[0].lines[0];
  EXPECT_TRUE(reports[1].lines[0].ends_with("ciadpi not running after 2 seconds: invalid_value:-s1+x"))
      << reports[1].lines[0];
  EXPECT_TRUE(executor_->calls().empty());
}

// A proxy file that cannot be executed gives no strategy a verdict: the run
// ends at once with the reason.
TEST_F(WorkerPoolRun, ProxyFileThatCannotRunEndsTheRunWithoutAVerdict) {
  std::filesystem::remove(root_ / "byedpi" / "ciadpi_copy");
  run({"--split 1", "--split 2", "--split 3"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));
  EXPECT_EQ(fatal_.message(), "byedpi/ciadpi_copy cannot be run: no such file or directory: the file is missing");
  EXPECT_TRUE(allReports().empty());
  EXPECT_EQ(stats_->strategiesChecked.load(), 0);
  // The failed attempt is itself recorded as a start, so the count is 1 and not 0; the other two
  // lines must not add to it.
  EXPECT_EQ(manager_->starts().size(), 1u) << "a line was tried after the first failed exec";
  EXPECT_TRUE(executor_->calls().empty());
}

// Another program takes a worker's port during the run: that worker's
// strategies get the busy text and are counted for the note after the run.
TEST_F(WorkerPoolRun, PortTakenDuringTheRunIsBusyAndCounted) {
  // This local hides the fixture's port() for the rest of the test, and it stays a number because
  // the listener and Port need one.
  const int port = config_.byedpi.threadPorts[0];
  {
    // The inner block keeps the port occupied for the whole run and frees it before the reports
    // are read.
    const test::LoopbackListener holder(port);
    ASSERT_TRUE(holder.ok());
    run({"--split 1", "--split 2"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));
  }

  const auto reports = allReports().at("results_0.txt");
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& report : reports) {
    EXPECT_TRUE(report.lines.at(0).ends_with(fmt::format("ciadpi port {} is busy. Please change port", port)))
        << report.lines[0];
  }
  // Counted by worker index: both strategies fell to worker 0, hence 2. The note names the worker
  // counting from 1, so index 0 becomes thread_1_port.
  EXPECT_EQ(stats_->portTaken[0].load(), 2);
  EXPECT_EQ(portTakenNote(2, Port{static_cast<std::uint16_t>(port)}, 0),
            fmt::format("2 strategies were not tested: port {} (thread_1_port) was taken by another program", port));
  EXPECT_TRUE(executor_->calls().empty());
}

TEST_F(WorkerPoolRun, CancelDuringSettlingWaitSendsNothingStopsTheCopyAndWritesNoReport) {
  Pid startedPid;
  // The hook captures locals and the fixture by reference, which holds because run returns before
  // they go out of scope. Cancelling here puts the cancellation after a copy exists but before any
  // probe is sent.
  manager_->afterStart = [&](const RunningCopy& started) {
    startedPid = started.pid();
    ctx_.cancel();  // before the first probe of the copy that just came up
  };
  run({"--split 1", "--split 2"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));

  EXPECT_TRUE(executor_->calls().empty());
  // Guards the checks after it: had the hook not run, startedPid would still be the empty Pid and
  // they would test nothing real.
  ASSERT_NE(startedPid, Pid{});
  EXPECT_EQ(manager_->stops(), std::vector<Pid>{startedPid});
  // Asks the system itself, since a recorded stop shows that one was requested and not that the
  // process ended.
  EXPECT_TRUE(processGone(startedPid));
  EXPECT_EQ(manager_->starts().size(), 1u) << "the second line is dropped after the cancellation";
  // Counted with score 0, but not reported: the copy was never asked anything.
  EXPECT_EQ(stats_->strategiesChecked.load(), 1);
  EXPECT_EQ(stats_->histogram[0].load(), 1);
  EXPECT_EQ(stats_->totalRequests.load(), 0);
  EXPECT_TRUE(stats_->done.load());
  EXPECT_TRUE(allReports().empty());
}

// One moment of cancellation in a run of three probes, with what must follow from it. Calls are
// numbered from 0, so probesSent is cancelAtCall + 1 in the cases below.
struct CancelCase {
  const char* name;
  int cancelAtCall;    // the probe during which the run is cancelled
  bool probeSucceeds;  // what that probe still reports
  int probesSent;
  bool reportWritten;
};

class CancelDuringProbes : public WorkerPoolRun, public ::testing::WithParamInterface<CancelCase> {};

// GET, POST and HEAD against one target give calls 0, 1 and 2. With the cancel at call 1, call 0
// succeeds, call 1 fails and call 2 is never sent: two probes counted and no report. The strategy
// is counted as checked and its copy stopped in every case, reported or not.
TEST_P(CancelDuringProbes, OnlyAnEvaluationThatRanToItsEndIsReported) {
  const CancelCase c = GetParam();
  executor_->answer = [&](const Context& ctx, const RecordingExecutor::Call& call, int n) {
    if (n != c.cancelAtCall) return testing::successFor(call);
    ctx_.cancel();
    EXPECT_TRUE(ctx.cancelled()) << "the probe's context follows the run's";
    // A failure returned after the cancel may be the cancel's own doing, so even at the last probe
    // it must keep the strategy out of the reports.
    return c.probeSucceeds ? testing::successFor(call) : failureFor(call, "context canceled");
  };
  run({"--split 1"}, {"http://a.test/"}, settingsFor("GET+POST+HEAD", "1.1", "1.3", 1));

  EXPECT_EQ(static_cast<int>(executor_->calls().size()), c.probesSent);
  EXPECT_EQ(stats_->totalRequests.load(), c.probesSent);
  EXPECT_EQ(stats_->strategiesChecked.load(), 1);
  EXPECT_EQ(manager_->stops().size(), 1u);
  EXPECT_EQ(allReports().empty(), !c.reportWritten);
}

// The last two cases differ in the outcome of the final probe alone, and that decides whether a
// report is written. The lambda turns the case name into the test's name, so it must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CancelDuringProbes,
                         ::testing::Values(CancelCase{"first_probe_succeeds_rest_skipped", 0, true, 1, false},
                                           CancelCase{"middle_probe_fails", 1, false, 2, false},
                                           CancelCase{"last_probe_fails", 2, false, 3, false},
                                           CancelCase{"last_probe_succeeds", 2, true, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerPoolRun, SaveFailureIsLoggedAndTheStrategyStillCounted) {
  std::filesystem::remove(root_ / "results" / "results_100.txt");
  // A directory in the report's place makes opening it for writing fail even for root, which a
  // change of permissions would not. Whatever file is there has to be removed first, or the
  // directory could not be created.
  std::filesystem::create_directory(root_ / "results" / "results_100.txt");
  const std::string logPath = (root_ / "pool.log").string();
  const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  log_.setOutput(logFd);
  run({"--split 1+s"}, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 1));
  // The log goes back to standard error before the descriptor is closed, so that it is not left
  // pointing at a closed one.
  log_.setOutput(STDERR_FILENO);
  ::close(logFd);
  const std::string log = testing::readFile(logPath);

  // regex_match has to cover the entire log, so this also proves that nothing else was written.
  // The line break inside the raw string stands for the newline that ends the entry.
  const std::regex expected(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to save results for strategy --split 1\+s: )"
                            R"(file open error: open results/results_100\.txt: is a directory
)");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
  EXPECT_EQ(stats_->strategiesChecked.load(), 1);
  EXPECT_EQ(stats_->histogram[11].load(), 1);
  EXPECT_EQ(stats_->reportsLost.load(), 1);
}

// 36 workers, cancelled one second into the run while every worker waits on
// a probe that does not answer: the run ends at once and no copy is started
// after the cancel.
TEST_F(WorkerPoolRun, CancelEndsARunOfThirtySixWorkersAtOnceAndStartsNoFurtherCopy) {
  std::vector<std::string> strategies;
  // With 36 workers, 64 of the 100 lines are still waiting when the cancel comes, so a pool that
  // went on taking lines would be noticed.
  for (int i = 0; i < 100; ++i) strategies.push_back("--split " + std::to_string(i));
  // The 30 seconds are far beyond the limit checked below, so the run can meet it only if the wait
  // ends with the cancel.
  executor_->answer = [](const Context& ctx, const RecordingExecutor::Call& call, int) {
    (void)ctx.waitFor(30s);
    return testing::successFor(call);
  };
  Clock::time_point cancelledAt;
  std::jthread quit([&] {
    std::this_thread::sleep_for(1s);
    cancelledAt = Clock::now();
    ctx_.cancel();
  });
  run(strategies, {"http://a.test/"}, settingsFor("GET", "1.1", "1.3", 36));
  const auto ended = Clock::now();
  // cancelledAt is written by the other thread, and joining it makes the value safe to read. The
  // end time is taken before the join so that waiting for the thread does not count as part of the
  // run.
  quit.join();

  EXPECT_LT(ended - cancelledAt, 1s)
      << "the run outlived the cancel by "
      << std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelledAt).count() << " ms";
  for (const auto& start : manager_->starts()) {
    // A start asked for after the cancel, or under way at it, gives no copy:
    // the manager spawns nothing more, or kills the copy it was waiting for.
    if (start.returned > cancelledAt) {
      EXPECT_FALSE(start.running());
      EXPECT_TRUE(start.cancelled);
    }
  }
  EXPECT_GE(manager_->starts().size(), 36u) << "every worker had a copy before the cancel";
  EXPECT_TRUE(stats_->done.load());
}

// Lines the proxy would not run as written: one that sets an option of the
// copy's process, one with a word the proxy would ignore, one with a NUL that
// would cut its argument short.
TEST_F(WorkerPoolRun, StrategyTheProxyWouldNotRunAsWrittenGetsOneFailedResultAndNoCopy) {
  // The explicit length keeps the text beyond the NUL: 9 characters, the NUL and 12 more make 22.
  // Without it the string would end after "--split 1".
  const std::string withNul("--split 1\0--disorder 2", 22);
  run({"--split 1 --ip 0.0.0.0", "-D --split 2", "--disorder 1 --po=1080", "--fake-data :-p", "split 1",
       "# comment line", withNul},
      {"http://a.test/"}, settingsFor("GET+HEAD", "1.1", "1.3", 2));

  const auto starts = manager_->starts();
  ASSERT_EQ(starts.size(), 1u) << "only the line without a process option starts a copy";
  // Here "-p" is part of the value of --fake-data and not an option, so this line must be let
  // through unchanged.
  EXPECT_EQ(starts[0].args.back(), ":-p");
  const auto reports = allReports();
  ASSERT_EQ(reports.count("results_0.txt"), 1u);
  // Keyed by strategy because two workers may write the reports in any order. Six different keys
  // show that each refused line has its own entry.
  std::map<std::string, std::string> errors;
  for (const auto& report : reports.at("results_0.txt")) {
    ASSERT_EQ(report.lines.size(), 1u) << report.strategy;
    EXPECT_TRUE(report.lines[0].starts_with("000")) << report.lines[0];
    errors[report.strategy] = report.lines[0];
  }
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_TRUE(errors["--split 1 --ip 0.0.0.0"].ends_with(
      "ciadpi not started: the strategy sets the proxy's listen address with --ip (-i, --ip), which this program "
      "keeps to itself"))
      << errors["--split 1 --ip 0.0.0.0"];
  EXPECT_NE(errors["-D --split 2"].find("daemon mode with -D (-D, --daemon)"), std::string::npos);
  // An abbreviated long option with its value after "=" must be recognised as well: --po stands
  // for --port.
  EXPECT_NE(errors["--disorder 1 --po=1080"].find("listen port with --po (-p, --port)"), std::string::npos);
  EXPECT_TRUE(errors["split 1"].ends_with(
      "ciadpi not started: the strategy's word \"split\" is not an option of the proxy, which would ignore it"))
      << errors["split 1"];
  EXPECT_NE(errors["# comment line"].find("the strategy's word \"#\" is not an option"), std::string::npos);
  // The NUL does not separate words, so "1", the NUL and "--disorder" form one word. The message
  // shows the NUL as a visible escape, which is why the backslash is doubled here.
  EXPECT_NE(errors[withNul].find("the strategy's word \"1\\x00--disorder\" holds the control character U+0000"),
            std::string::npos)
      << errors[withNul];
  EXPECT_EQ(stats_->strategiesChecked.load(), 7);
  EXPECT_EQ(stats_->totalRequests.load(), 6 + 2);  // one per refused line, two probes for the other
}

// One way for a copy to die while its first probe is under way, with the wording of its wait
// result that both report lines must carry.
struct CopyDeathCase {
  const char* name;
  const char* strategy;
  bool killedByTest;   // else the copy exits by itself
  const char* status;  // its wait result as the report shows it
};

class CopyDeathDuringProbes : public WorkerPoolRun, public ::testing::WithParamInterface<CopyDeathCase> {};

// A copy dying during its strategy's probes shows in the report as the proxy's
// exit, not as failures that read like the censor's.
TEST_P(CopyDeathDuringProbes, ProbesAfterItSayTheProxyExited) {
  const CopyDeathCase c = GetParam();
  executor_->answer = [&](const Context&, const RecordingExecutor::Call& call, int n) {
    // A probe wrongly sent after the death would succeed here, so the mistake would show in the
    // score and the report as well as in the number of calls.
    if (n > 0) return testing::successFor(call);
    const Pid pid = manager_->starts().at(0).pid;
    // Holding the first probe open until the process is gone, reaping included, makes sure that
    // the death falls within this probe and not between two of them.
    if (c.killedByTest) ::kill(pid.value, SIGKILL);
    // The probe meets the dead copy's closed port once the copy is gone.
    EXPECT_TRUE(testing::waitUntil([&] { return processGone(pid); }, 10s));
    return failureFor(call, "connection refused");
  };
  run({c.strategy}, {"http://a.test/", "http://b.test/"}, settingsFor("GET", "1.1", "1.3", 1));

  EXPECT_EQ(executor_->calls().size(), 1u) << "probes were sent to a dead copy";
  const auto reports = allReports();
  ASSERT_EQ(reports.count("results_0.txt"), 1u);
  const auto& lines = reports.at("results_0.txt").at(0).lines;
  ASSERT_EQ(lines.size(), 2u) << lines.at(0);
  EXPECT_TRUE(lines[0].ends_with(fmt::format("ciadpi exited ({}) during this probe: connection refused", c.status)))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(fmt::format("ciadpi exited ({}) before this probe", c.status))) << lines[1];
  EXPECT_NE(lines[1].find("http://b.test/"), std::string::npos) << lines[1];
  // Both planned probes are counted although the executor saw one: the second got its failed
  // result without being sent.
  EXPECT_EQ(stats_->totalRequests.load(), 2);
}

// The 3500 ms lie beyond the 2 seconds of the "not running" message and well within the 10 seconds
// that the probe waits, so this copy comes up normally and ends during its first probe.
INSTANTIATE_TEST_SUITE_P(Cases, CopyDeathDuringProbes,
                         ::testing::Values(CopyDeathCase{"exits_with_status", "--test-exit-after-ms=3500", false,
                                                         "exit status 1"},
                                           CopyDeathCase{"killed_by_a_signal", "--split 1", true, "signal: killed"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlix::engine
