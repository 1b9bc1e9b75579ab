#pragma once
// Program owns one run of one of the three modes (generation, main, search):
// flags, configuration, lists, counters, the shared cancellation context
// and the dashboard's completion signal.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/program_services.hpp"
#include "app/signal_relay.hpp"
#include "cli/flags.hpp"
#include "cli/validate.hpp"
#include "core/completion.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "dashboard/tui.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::workspace {
struct Config;
}  // namespace quorlix::workspace

namespace quorlix::app {

class Program {
 public:
  // `services` must outlive the program.
  explicit Program(ProgramServices& services);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole run. `args` are the arguments after the program name. Parse
  // faults, help and the usage text end the process inside with their status.
  Error run(const std::vector<std::string>& args);

  // Cancels the run and waits at most 1 s (once) for the dashboard to finish.
  void shutdown();

  // Reports of this run that could not be saved.
  int32_t reportsLost() const;
  // A generation run that a signal ended before every line was drawn, or a
  // search that confirmed no winner: the program ends with status 1.
  bool failedItsGoal() const;

 private:
  void parseFlags(const std::vector<std::string>& args);
  void setupSignalHandler();
  void handleSignals(std::stop_token stop);
  // The end of the program after a signal when the main flow did not end it
  // in time: held messages out, exit-time clean-up, exit status.
  [[noreturn]] void forceEnd();
  // Each mode's run, after the workspace and the flags have passed.
  Error runGeneration(const cli::GenerateMode& mode);
  Error runCheck(const cli::CheckMode& mode);
  Error runSearch(const cli::SearchMode& mode);
  // The checks and the start that the main and the search mode share, in
  // order: the ports in config.json, the lists (the strategies file only
  // when given), the proxy copies, the counters, the dashboard, and the
  // previous run's results emptied. False when a signal came first (the
  // run has then been ended).
  Result<bool> startRun(std::optional<std::int32_t> plannedStrategies);
  Error loadTargetsAndStrategies();
  // What a run needs of this machine before it empties its results: /proc
  // shows who listens, the proxy file runs here, every worker's port is free.
  Error checkProxyCopies();
  // The counters; the planned strategies are the loaded lines unless given.
  void initializeStats(std::optional<std::int32_t> plannedStrategies);
  Error startTUI();
  // The run itself; an error ends the program with status 1 once the
  // terminal is back (a proxy file that could no longer be executed).
  Error executeMainLogic();
  void handleShutdown();
  // One line on standard error for each worker whose port another program
  // took during the run.
  void noteUntestedStrategies();

  ProgramServices& services_;
  std::shared_ptr<engine::GlobalStats> stats_;
  // Read at start-up; kept behind a pointer so that this header does not
  // bring the generator section's JSON values to every includer.
  std::unique_ptr<const workspace::Config> config_;
  std::vector<TargetURL> targets_;
  std::vector<std::string> strategies_;
  Context ctx_;
  std::once_flag shutdownOnce_;
  SignalRelay sigCh_;
  std::atomic<bool> interrupted_{false};
  // Held while the generation writes its file; a forced end waits for it.
  std::timed_mutex generationWrite_;
  std::atomic<bool> generationCut_{false};
  std::atomic<bool> searchFoundNone_{false};
  Completion tuiDone_;
  // The run's lost-report counter once the run has begun; read by the signal
  // task.
  std::atomic<const std::atomic<int32_t>*> reportsLost_{nullptr};

  cli::Flags flags_;
  // The main or search mode's settings, typed once by the flag validation.
  RunOptions options_;
  bool runCutShort_ = false;  // the run was cancelled before every line was done
  // Stopped (and joined) only after the dashboard's task has been joined.
  std::jthread signalTask_;
  // Destroyed before the fields it refers to; its Run thread (tuiTask_) is
  // joined first.
  std::unique_ptr<dashboard::TUI> tui_;
  std::jthread tuiTask_;
};

std::unique_ptr<Program> newProgram(ProgramServices& services);

// The entry point's body: clean-up slot, fault catch, Run, exit statuses.
// `services` must live until the process ends.
int runEntryPoint(int argc, char** argv, ProgramServices& services);

}  // namespace quorlix::app
