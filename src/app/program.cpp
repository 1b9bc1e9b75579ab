#include "app/program.hpp"

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "app/exit_cleanup.hpp"
#include "cli/validate.hpp"
#include "engine/worker_pool.hpp"
#include "generator/generate_strategies.hpp"
#include "workspace/files_check.hpp"
#include "workspace/lists.hpp"

namespace quorlix::app {

using namespace std::chrono_literals;

namespace {

// Ends the process at once, as the parser and the error paths require: no
// destructors, no exit-time clean-up, but what was printed reaches the user.
[[noreturn]] void exitNow(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

Program::Program() = default;

Program::~Program() {
  ctx.cancel();
  sigCh.stop();  // ends a signal task still waiting
}

std::unique_ptr<Program> NewProgram() { return std::make_unique<Program>(); }

Error Program::Run(const std::vector<std::string>& args) {
  struct CancelOnExit {
    Context& ctx;
    ~CancelOnExit() { ctx.cancel(); }
  } cancelOnExit{ctx};

  if (Error err = parseFlags(args)) return err;
  if (Error err = setupSignalHandler()) return err;
  if (Error err = initializeProgram()) {
    if (is(err, ErrExitRequested)) return {};
    return err;
  }
  if (Error err = startTUI()) return err;
  executeMainLogic();
  handleShutdown();
  return {};
}

Error Program::parseFlags(const std::vector<std::string>& args) {
  cli::ParseOutcome outcome = cli::parseFlags(args, std::cout, std::cerr);
  if (outcome.exit_status) exitNow(*outcome.exit_status);
  flags_ = std::move(outcome.flags);
  return {};
}

Error Program::setupSignalHandler() {
  sigCh.start();
  signalTask_ = std::jthread([this] { handleSignals(); });
  return {};
}

void Program::handleSignals() {
  std::optional<int> signo = sigCh.wait();
  if (!signo) return;
  std::cerr << fmt::format("Received signal: {}\n", signalName(*signo)) << std::flush;
  interrupted.store(true);
  shutdown();
}

Error Program::initializeProgram() {
  Result<workspace::Config> checked = workspace::CheckFiles();
  if (!checked) return wrap("file system check failed", checked.error());
  config = std::move(*checked);
  if (Error err = validateFlags()) return err;
  if (!flags_.GenerateStrategies.empty()) return handleStrategyGeneration();
  if (Error err = loadTargetsAndStrategies()) return err;
  initializeStats();
  return {};
}

Error Program::validateFlags() {
  const cli::Flags& f = flags_;
  return cli::ValidateFlags(f.GenerateStrategies, f.Target, f.HTTPMethod, f.HTTPVersion, f.TLSVersion,
                            f.ConnectionTimeout, f.Timeout, f.Threads, f.SkipCertificateDomainCheck,
                            f.SkipSelfSignedCertificate, f.SkipExpiredCertificate, f.SkipCertificateCheck,
                            f.StrategiesFile);
}

Error Program::handleStrategyGeneration() {
  Result<std::size_t> generated = generator::GenerateStrategies(config, flags_.GenerateStrategies);
  if (!generated) return wrap("strategy generation failed", generated.error());
  generator::printGenerationSummary(std::cout, *generated, flags_.GenerateStrategies);
  std::cout.flush();
  return ErrExitRequested;
}

Error Program::loadTargetsAndStrategies() {
  auto loadedTargets = workspace::loadTargets(flags_.Target);
  if (!loadedTargets) return wrap("failed to load targets", loadedTargets.error());
  targets = std::move(*loadedTargets);
  auto loadedStrategies = workspace::loadStrategies(flags_.StrategiesFile);
  if (!loadedStrategies) return wrap("failed to load strategies", loadedStrategies.error());
  strategies = std::move(*loadedStrategies);
  return {};
}

void Program::initializeStats() {
  const cli::Flags& f = flags_;
  engine::StatsFlagValues values{f.Target, f.HTTPMethod, f.HTTPVersion, f.TLSVersion, f.ConnectionTimeout,
                                 f.Timeout, f.Threads, f.SkipCertificateDomainCheck, f.SkipSelfSignedCertificate,
                                 f.SkipExpiredCertificate, f.SkipCertificateCheck, f.StrategiesFile};
  engine::RunStats made = engine::initializeStats(values, targets, strategies);
  stats = std::move(made.Stats);
  statsConfig = std::move(made.Config);
}

Error Program::startTUI() {
  std::function<void()> shutdownFunction = [this] { shutdown(); };
  Result<std::unique_ptr<dashboard::TUI>> created =
      dashboard::NewTUI(ctx, *stats, statsConfig, std::move(shutdownFunction), tuiDone);
  if (!created) return wrap("TUI initialization failed", created.error());
  tui_ = std::move(*created);
  tuiTask_ = std::jthread([tui = tui_.get()] { tui->Run(); });
  return {};
}

void Program::executeMainLogic() {
  const cli::Flags& f = flags_;
  engine::RunSettings settings;
  settings.HTTPMethod = f.HTTPMethod;
  settings.HTTPVersion = f.HTTPVersion;
  settings.TLSVersion = f.TLSVersion;
  settings.Threads = f.Threads;
  settings.Probe = probe::ProbeSettings{
      .TimeoutSeconds = f.Timeout,
      .ConnectionTimeoutSeconds = f.ConnectionTimeout,
      .SkipCertificateCheck = f.SkipCertificateCheck,
      .SkipCertificateDomainCheck = f.SkipCertificateDomainCheck,
      .SkipSelfSignedCertificate = f.SkipSelfSignedCertificate,
      .SkipExpiredCertificate = f.SkipExpiredCertificate,
  };
  engine::runByeDPICheck(ctx, config, strategies, targets, *stats, settings);
  runCutShort_ = ctx.cancelled();
}

void Program::handleShutdown() {
  // A finished run stays on the dashboard until the user quits it or a signal
  // cancels the run.
  tuiDone.wait(ctx);
  // The pauses let a finished run's dashboard be seen; a run the user quit
  // part-way ends at once.
  if (!interrupted.load() && !runCutShort_ && stats && stats->Done.load()) std::this_thread::sleep_for(1s);
  sigCh.stop();
  if (interrupted.load()) return;
  if (stats) stats->Done.store(true);
  if (!runCutShort_) std::this_thread::sleep_for(500ms);
}

void Program::shutdown() {
  ctx.cancel();
  std::call_once(shutdownOnce, [this] { tuiDone.wait_for(1s); });
}

int runEntryPoint(int argc, char** argv) {
  guardCopiesAgainstAbruptEnd();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    std::unique_ptr<Program> program = NewProgram();
    if (Error err = program->Run(args)) {
      std::cerr << fmt::format("Runtime error: {}\n", err.message());
      exitNow(1);
    }
  } catch (const std::exception& fault) {
    std::cout << fmt::format("\nProgram panicked: {}\n", fault.what());
    exitNow(1);
  } catch (...) {
    std::cout << "\nProgram panicked: unknown fault\n";
    exitNow(1);
  }
  runExitCleanup();
  return 0;
}

}  // namespace quorlix::app
