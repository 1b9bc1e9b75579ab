#pragma once
// A temporary main-mode workspace for the worker pool's tests: the stand-in
// proxy copied in as byedpi/ciadpi_copy, the twelve empty result files, 36
// free ports, and the test running inside it. Helpers read the reports back.
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/exit_status.hpp"
#include "core/run_options.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_log.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "probe/probe.hpp"
#include "probe/request_executor.hpp"
#include "report/result_files_sink.hpp"
#include "workspace/config.hpp"

namespace quorlix::engine {

// Let a failed expectation show a pid or a port as its number.
inline std::ostream& operator<<(std::ostream& out, Pid pid) { return out << pid.value; }
inline std::ostream& operator<<(std::ostream& out, Port port) { return out << port.value; }

}  // namespace quorlix::engine

namespace quorlix::engine::testing {

// One report read back from a result file.
struct ParsedReport {
  std::string strategy;
  std::vector<std::string> lines;  // the aligned result lines
  int score = -1;
};

// Splits a result file into its reports; a piece that is not a whole report
// fails the calling test.
std::vector<ParsedReport> parseReports(const std::string& text);

using test::readFile;

// Polls `condition` until it holds (true) or `limit` has passed (false).
bool waitUntil(const std::function<bool()>& condition, Clock::duration limit);

// True when this process has no zombie child and no proxy copy child
// (test servers such as nginx may stay up for a whole suite).
bool noChildLeft();
// True when no process on the machine runs a command line with ciadpi_copy
// below this workspace.
bool noCopyRunningUnder(const std::filesystem::path& dir);

// Options with the lists as the command line writes them ("GET+HEAD",
// "1.1+2", "1.3+auto"; any letter case) and the thread count.
RunOptions runOptions(std::string_view methods, std::string_view httpVersions, std::string_view tlsVersions,
                      int threads);

class PoolWorkspace : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every result file's reports, by file name (files without reports left out).
  std::map<std::string, std::vector<ParsedReport>> allReports() const;
  std::string resultFile(const std::string& name) const;

  GlobalStats& makeStats(std::size_t targets, std::size_t strategies, const RunOptions& options);
  // The services of a run whose copies come from `processManager`; reports
  // go to the workspace's result files, the log to standard error.
  RunServices services(ProcessManager& processManager) {
    return {.processManager = processManager, .reports = reports_, .log = log_};
  }

  CopySentinel sentinel_;  // idle: a test that fails leaves nothing to watch
  ChildProcessManager processes_{sentinel_};
  report::ResultFilesSink reports_;
  Logger log_{STDERR_FILENO};
  std::filesystem::path root_;
  workspace::Config config_;
  std::unique_ptr<GlobalStats> stats_;

 private:
  std::filesystem::path previous_;
};

// Forwards to a real process manager and records every start and stop. The
// copies it gives are its own, so that their stops are recorded too.
class RecordingProcessManager final : public ProcessManager {
 public:
  // `real` must outlive this manager.
  explicit RecordingProcessManager(ChildProcessManager& real) : real_(real) {}

  struct StartRecord {
    std::vector<std::string> args;
    Pid pid;                     // of a running copy; Pid{} after a failed start
    bool cancelled = false;      // failed with ErrContextCanceled
    Clock::time_point called;    // when the start was asked for
    Clock::time_point returned;  // when the start gave its result
    bool running() const { return pid != Pid{}; }
  };
  // Runs after each good start, before the pool sees its result.
  std::function<void(const RunningCopy&)> afterStart;

  std::expected<RunningCopy, StartFailure> start(const Context& ctx, const std::string& path,
                                                 const std::vector<std::string>& args, Port port) override;
  Error stop(Pid pid) override;
  std::optional<WaitResult> exitStatus(Pid pid, Clock::duration grace) const override;

  std::vector<StartRecord> starts() const;
  std::vector<Pid> stops() const;

 private:
  ChildProcessManager& real_;
  mutable std::mutex mu_;
  std::vector<StartRecord> starts_;
  std::vector<Pid> stops_;
};

// Records every probe and answers by a rule; for the cases where only the
// calls themselves show the fault (their order, their arguments, the moment
// of a cancellation).
class RecordingExecutor final : public probe::RequestExecutor {
 public:
  struct Call {
    std::string url, method, httpVersion, tlsVersion, proxyAddr;
    friend bool operator==(const Call&, const Call&) = default;
  };
  // Gives the result of the n-th call (from 0); by default a 200 success.
  std::function<probe::ProbeOutcome(const Context&, const Call&, int n)> answer;

  probe::ProbeOutcome execute(const Context& ctx, const probe::Probe& probe) override;
  std::vector<Call> calls() const;

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// What the call asked, as the probe had it.
probe::ProbeKind kindOf(const RecordingExecutor::Call& call);
probe::ProbeOutcome successFor(const RecordingExecutor::Call& call);

}  // namespace quorlix::engine::testing
