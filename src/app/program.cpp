#include "app/program.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "app/exit_cleanup.hpp"
#include "app/program_services.hpp"
#include "app/run_end.hpp"
#include "app/signal_relay.hpp"
#include "cli/flags.hpp"
#include "cli/validate.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/held_output.hpp"
#include "dashboard/terminal.hpp"
#include "dashboard/tui.hpp"
#include "engine/listening_socket.hpp"
#include "engine/port.hpp"
#include "engine/port_availability.hpp"
#include "engine/proxy_args.hpp"
#include "engine/proxy_check.hpp"
#include "engine/run_stats.hpp"
#include "engine/worker_pool.hpp"
#include "generator/generate_strategies.hpp"
#include "generator/strategies_file.hpp"
#include "generator/strategy_generator.hpp"
#include "search/run_search.hpp"
#include "search/search_feed.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/config.hpp"
#include "workspace/files_check.hpp"
#include "workspace/lists.hpp"
#include "workspace/port_check.hpp"

namespace quorlix::app {

using namespace std::chrono_literals;

namespace {

template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
// Spelled out for the older compilers of the fuzz build, which do not deduce
// an aggregate's arguments.
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// Ends the process at once, as the parser and the error paths require: no
// destructors, no exit-time clean-up, but what was printed reaches the user
// (the standard streams are written unbuffered; stdio may still hold some).
[[noreturn]] void exitNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// Waits until the deadline; true when the stop was requested first.
bool stoppedBefore(std::stop_token stop, Clock::time_point deadline) {
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  wake.wait_until(lock, stop, deadline, [] { return false; });
  return stop.stop_requested();
}

}  // namespace

Program::Program(ProgramServices& services) : services_(services) {}

Program::~Program() {
  ctx_.cancel();
  sigCh_.stop();  // ends a signal task still waiting
}

std::unique_ptr<Program> newProgram(ProgramServices& services) { return std::make_unique<Program>(services); }

Error Program::run(const std::vector<std::string>& args) {
  struct CancelOnExit {
    Context& ctx;
    ~CancelOnExit() { ctx.cancel(); }
  } cancelOnExit{ctx_};

  parseFlags(args);
  setupSignalHandler();
  Result<workspace::Config> checked = workspace::checkFiles();
  if (!checked) return wrap("file system check failed", checked.error());
  config_ = std::make_unique<const workspace::Config>(std::move(*checked));
  Result<cli::Mode> mode = cli::validateMode(flags_);
  if (!mode) return mode.error();
  return std::visit(Overloaded{[this](const cli::GenerateMode& generate) { return runGeneration(generate); },
                               [this](const cli::CheckMode& check) { return runCheck(check); },
                               [this](const cli::SearchMode& search) { return runSearch(search); }},
                    *mode);
}

Result<bool> Program::startRun(std::optional<std::int32_t> plannedStrategies) {
  if (Error err = workspace::validateWorkerPorts(config_->byedpi, options_.threads)) return fail(err);
  if (Error err = loadTargetsAndStrategies()) return fail(err);
  if (Error err = checkProxyCopies()) return fail(err);
  initializeStats(plannedStrategies);
  if (Error err = startTUI()) return fail(err);
  // The previous run's reports go only now, when every check has passed and
  // the run is about to begin; a signal during the start-up leaves them.
  if (ctx_.cancelled()) {
    runCutShort_ = true;
    handleShutdown();
    return false;
  }
  if (Error err = workspace::resetResultFiles()) {
    ctx_.cancel();
    tuiDone_.wait();  // the terminal is back before the error is printed
    return fail(wrap("file system check failed", err));
  }
  return true;
}

Error Program::runCheck(const cli::CheckMode& mode) {
  options_ = mode.options;
  Result<bool> started = startRun(std::nullopt);
  if (!started) return started.error();
  if (!*started) return {};
  if (Error err = executeMainLogic()) return err;
  handleShutdown();
  noteUntestedStrategies();
  return {};
}

Error Program::runSearch(const cli::SearchMode& mode) {
  options_ = mode.options;
  searchFoundNone_.store(true);  // until a winner is confirmed
  Result<bool> started = startRun(mode.search.budget);
  if (!started) return started.error();
  if (!*started) return {};
  Result<search::SearchResult> found =
      search::runSearch(ctx_, *config_, targets_, strategies_, options_, mode.search, *stats_, services_.runServices());
  runCutShort_ = ctx_.cancelled();
  if (!found) {
    ctx_.cancel();
    tuiDone_.wait();  // the terminal is back before the error is printed
    return found.error();
  }
  handleShutdown();
  noteUntestedStrategies();
  searchFoundNone_.store(found->winners.empty());
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(stats_->getEndTime() - stats_->startTime);
  services_.standardOutput.write(search::searchSummary(*found, stats_->totalRequests.load(), took.count()));
  if (const int err = services_.standardOutput.writeErrno()) {
    return wrap("the search's summary could not be written", Error::system("write", "standard output", err));
  }
  return {};
}

void Program::parseFlags(const std::vector<std::string>& args) {
  std::string usage;
  std::string fault;
  cli::ParseOutcome outcome = cli::parseFlags(args, usage, fault);
  services_.standardError.write(fault);
  services_.standardOutput.write(usage);
  if (outcome.exitStatus) exitNow(*outcome.exitStatus);
  flags_ = std::move(outcome.flags);
}

void Program::setupSignalHandler() {
  sigCh_.start();
  signalTask_ = std::jthread([this](std::stop_token stop) { handleSignals(std::move(stop)); });
}

void Program::handleSignals(std::stop_token stop) {
  std::optional<int> signo = sigCh_.wait();
  if (!signo) return;
  const Clock::time_point deadline = Clock::now() + kSignalEndLimit;
  services_.standardError.write(fmt::format("Received signal: {}\n", signalName(*signo)));
  interrupted_.store(true);
  shutdown();
  // The main flow normally ends the program well before the deadline and
  // stops this task on its way out. When it is stuck (a call that does not
  // see the cancellation), the program is ended from here.
  if (stoppedBefore(stop, deadline)) return;
  forceEnd();
}

void Program::forceEnd() {
  // The dashboard gives the terminal back on its own thread; when that is
  // stuck too (its output blocked), at least the modes the shell needs.
  if (!tuiDone_.closed()) dashboard::restoreTerminalModes();
  // A generation being written finishes its write first, so that the file
  // ends on a whole line; only a write the system holds up is cut.
  std::unique_lock generationWrite(generationWrite_, std::defer_lock);
  (void)generationWrite.try_lock_for(kForcedCleanupLimit);
  const std::atomic<int32_t>* counter = reportsLost_.load();
  const int32_t lost = counter ? counter->load() : 0;
  // Bounded too: a writer stuck on standard error must not keep the program.
  runBounded([this, lost] { finishMessages(services_.standardError, lost); }, kForcedCleanupLimit);
  runBounded([this] { runExitCleanup(services_); }, kForcedCleanupLimit);
  exitNow(lost > 0 || failedItsGoal() ? 1 : 0);
}

Error Program::checkProxyCopies() {
  // From here on copies may run: orphans of an earlier run go at the exit.
  sweepOrphanedCopiesAtExit(services_);
  if (Error err = engine::checkListeningTablesReadable()) return err;
  if (Error err = engine::checkProxyRuns(engine::proxyPath(), services_.sentinel)) return err;
  return engine::checkWorkerPortsFree(config_->byedpi, options_.threads);
}

Error Program::runGeneration(const cli::GenerateMode& mode) {
  const std::string& fileName = mode.fileName;
  std::lock_guard writing(generationWrite_);
  // A signal during the checks ends the program before the file is touched.
  if (ctx_.cancelled()) {
    generationCut_.store(true);
    services_.standardError.write(fmt::format("Strategy generation interrupted before it began: {} was not touched\n",
                                              generator::strategiesPath(fileName)));
    return {};
  }
  generationCut_.store(true);  // until the file holds every line
  Result<generator::Generated> generated = generator::generateStrategies(*config_, fileName, ctx_);
  if (!generated) return wrap("strategy generation failed", generated.error());
  services_.standardOutput.write(generator::generationSummary(generated->lines, fileName));
  if (const int err = services_.standardOutput.writeErrno()) {
    return wrap("the generation's summary could not be written", Error::system("write", "standard output", err));
  }
  if (generated->interrupted) {
    services_.standardError.write(generator::interruptedGenerationNote(fileName));
  } else {
    generationCut_.store(false);
  }
  return {};
}

Error Program::loadTargetsAndStrategies() {
  auto loadedTargets = workspace::loadTargets(options_.target);
  if (!loadedTargets) return wrap("failed to load targets", loadedTargets.error());
  targets_ = std::move(*loadedTargets);
  // The search's seed lines are optional.
  if (options_.strategiesFile.empty()) return {};
  auto loadedStrategies = workspace::loadStrategies(options_.strategiesFile);
  if (!loadedStrategies) return wrap("failed to load strategies", loadedStrategies.error());
  strategies_ = std::move(*loadedStrategies);
  return {};
}

void Program::initializeStats(std::optional<std::int32_t> plannedStrategies) {
  // A search plans its budget, not its seed lines.
  stats_ = engine::initializeStats(options_, targets_.size(), plannedStrategies.value_or(strategies_.size()));
}

Error Program::startTUI() {
  reportsLost_.store(&stats_->reportsLost);
  std::function<void()> shutdownFunction = [this] { shutdown(); };
  // Text written to the terminal under the dashboard would garble it and be
  // gone with it: messages wait until the program has given the terminal back.
  services_.standardError.hold();
  Result<std::unique_ptr<dashboard::TUI>> created =
      dashboard::newTUI(ctx_, *stats_, options_, std::move(shutdownFunction), tuiDone_);
  if (!created) {
    services_.standardError.release();
    return wrap("TUI initialization failed", created.error());
  }
  tui_ = std::move(*created);
  tuiTask_ = std::jthread([tui = tui_.get()] { tui->run(); });
  return {};
}

Error Program::executeMainLogic() {
  Error fatal =
      engine::runByeDPICheck(ctx_, config_->byedpi, strategies_, targets_, *stats_, options_, services_.runServices());
  runCutShort_ = ctx_.cancelled();
  if (!fatal) return {};
  ctx_.cancel();
  tuiDone_.wait();  // the terminal is back before the error is printed
  return fatal;
}

void Program::noteUntestedStrategies() {
  if (!stats_) return;
  for (int worker = 0; worker < workspace::kMaxThreads; ++worker) {
    const int32_t untested = stats_->portTaken[static_cast<std::size_t>(worker)].load();
    if (untested == 0) continue;
    const engine::Port port{static_cast<std::uint16_t>(config_->byedpi.threadPorts[static_cast<std::size_t>(worker)])};
    services_.standardError.write(engine::portTakenNote(untested, port, worker) + "\n");
  }
}

void Program::handleShutdown() {
  // A finished run stays on the dashboard until the user quits it or a signal
  // cancels the run.
  // Every task of the run is joined by now: once the dashboard has given the
  // terminal back, nothing is left to wait for.
  tuiDone_.wait(ctx_);
  sigCh_.stop();
  if (interrupted_.load()) return;
  if (stats_) stats_->done.store(true);
}

void Program::shutdown() {
  ctx_.cancel();
  std::call_once(shutdownOnce_, [this] { tuiDone_.waitFor(1s); });
}

int32_t Program::reportsLost() const { return stats_ ? stats_->reportsLost.load() : 0; }

bool Program::failedItsGoal() const { return generationCut_.load() || searchFoundNone_.load(); }

int runEntryPoint(int argc, char** argv, ProgramServices& services) {
  guardCopiesAgainstAbruptEnd(services);
  endUncaughtFaultsCleanly(services);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int32_t reportsLost = 0;
  bool failedItsGoal = false;
  try {
    std::unique_ptr<Program> program = newProgram(services);
    if (Error err = program->run(args)) {
      services.standardError.write(fmt::format("Runtime error: {}\n", err.message()));
      services.standardError.release();
      exitNow(1);
    }
    reportsLost = program->reportsLost();
    failedItsGoal = program->failedItsGoal();
  } catch (const std::exception& fault) {
    endAfterFault(services, fault.what());
  } catch (...) {
    endAfterFault(services, "unknown fault");
  }
  // The Program is gone, and with it the dashboard: the terminal is back.
  const int status = finishMessages(services.standardError, reportsLost);
  runExitCleanup(services);
  return failedItsGoal ? 1 : status;
}

}  // namespace quorlix::app
