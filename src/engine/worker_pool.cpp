#include "engine/worker_pool.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "engine/proxy_args.hpp"
#include "engine/proxy_process_options.hpp"
#include "engine/run_log.hpp"
#include "engine/strategy_score.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::engine {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

// HTTP/3 never runs over TLS 1.2.
bool skippedCombination(const std::string& httpVersion, const std::string& tlsVersion) {
  return httpVersion == "3" && lowered(tlsVersion) == "1.2";
}

// Stops a started copy on every way out of the strategy's evaluation.
class StopOnExit {
 public:
  StopOnExit(ProcessManager& manager, int pid) : manager_(manager), pid_(pid) {}
  ~StopOnExit() { manager_.Stop(pid_); }
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;

 private:
  ProcessManager& manager_;
  int pid_;
};

}  // namespace

WorkerPool::WorkerPool(const Context& runCtx, std::array<int, workspace::kMaxThreads> ports, int threads,
                       std::vector<std::string> targets, GlobalStats& stats,
                       std::shared_ptr<ProcessManager> processManager,
                       std::shared_ptr<probe::RequestExecutor> requestExecutor, RunSettings settings)
    : processManager(std::move(processManager)),
      requestExecutor(std::move(requestExecutor)),
      ports(ports),
      threads_(std::clamp(threads, 1, workspace::kMaxThreads)),
      targets(std::move(targets)),
      stats(stats),
      strategyCh(2 * static_cast<std::size_t>(threads_)),
      ctx(runCtx.with_cancel()),
      settings(std::move(settings)) {}

WorkerPool::~WorkerPool() {
  ctx.cancel();
  strategyCh.close();
  // The task threads are the last members, so they are joined first.
}

void WorkerPool::StartWorkers(std::span<const std::string> strategies) {
  fillStrategyChannel(strategies);
  wg.Add(threads_);
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (int i = 0; i < threads_; ++i) {
    workers_.emplace_back([this, i] { worker(i, ports[static_cast<std::size_t>(i)]); });
  }
}

void WorkerPool::fillStrategyChannel(std::span<const std::string> strategies) {
  feeder_ = std::jthread([this, strategies] {
    for (const std::string& line : strategies) {
      if (!strategyCh.push(line, ctx)) break;  // cancelled while waiting for room
    }
    strategyCh.close();
  });
}

void WorkerPool::Wait() { wg.Wait(); }

void WorkerPool::worker([[maybe_unused]] int index, int port) {
  struct LeaveGroup {
    WaitGroup& wg;
    ~LeaveGroup() { wg.Done(); }
  } leave{wg};

  const ProbePlan plan = makeProbePlan();
  while (std::optional<std::string> strategy = strategyCh.pop(ctx)) {
    if (isContextCancelled()) return;
    processStrategy(*strategy, port, plan);
  }
}

ProbePlan WorkerPool::makeProbePlan() const {
  ProbePlan plan{splitFlag(settings.HTTPMethod), splitFlag(settings.HTTPVersion), splitFlag(settings.TLSVersion), 0};
  const int64_t pairs = countValidHTTPTLSPairs(plan.httpVersions, plan.tlsVersions);
  plan.planned = static_cast<int64_t>(plan.methods.size()) * pairs * static_cast<int64_t>(targets.size());
  return plan;
}

void WorkerPool::processStrategy(const std::string& strategy, int port, const ProbePlan& plan) {
  if (isContextCancelled()) return;
  StrategyOutcome outcome = executeStrategy(strategy, port, plan);
  const int score = calculateSuccessPercentage(outcome.successes, plan.planned);
  const std::string path = (std::filesystem::path("results") / getResultsFileName(score)).string();
  saveStrategyResults(path, strategy, outcome.results, score,
                      outcome.cutShort ? report::Evaluation::CutShortByCancellation : report::Evaluation::Complete);
  updateStatistics(score);
}

StrategyOutcome WorkerPool::executeStrategy(const std::string& strategy, int port, const ProbePlan& plan) {
  // The copy's listen address, port and process stay ours.
  if (const auto use = findProcessOption(splitStrategyTokens(strategy))) {
    return failWithoutProbes(processOptionMessage(*use));
  }
  StartResult started = processManager->Start(ctx, proxyPath(), buildProcessArgs(strategy, port));
  if (is(started.err, ErrContextCanceled)) return StrategyOutcome{.results = {}, .successes = 0, .cutShort = true};
  if (started.err || !started.running) {
    if (started.running) processManager->Stop(started.pid);  // never left running unowned
    return handleProcessStartFailure(port, started.output);
  }
  StopOnExit stop(*processManager, started.pid);
  if (!waitForProcessStart()) return StrategyOutcome{.results = {}, .successes = 0, .cutShort = true};
  return executeAllRequests(started.pid, port, plan);
}

StrategyOutcome WorkerPool::handleProcessStartFailure(int port, std::string_view errorOutput) {
  return failWithoutProbes(generateProcessErrorMessage(port, errorOutput));
}

StrategyOutcome WorkerPool::failWithoutProbes(std::string error) {
  stats.TotalRequests.fetch_add(1);
  probe::RequestResult failed;
  failed.StatusCode = probe::kNoResponseStatus;
  failed.Error = std::move(error);
  StrategyOutcome outcome;
  outcome.results.push_back(std::move(failed));
  return outcome;
}

bool WorkerPool::waitForProcessStart() { return !ctx.wait_for(kSettlingWait); }

StrategyOutcome WorkerPool::executeAllRequests(int pid, int port, const ProbePlan& plan) {
  StrategyOutcome outcome;
  for (const std::string& target : targets) {
    if (isContextCancelled()) {
      outcome.cutShort = true;
      return outcome;
    }
    for (const std::string& method : plan.methods) {
      for (const std::string& httpVersion : plan.httpVersions) {
        for (const std::string& tlsVersion : plan.tlsVersions) {
          if (skippedCombination(httpVersion, tlsVersion)) continue;
          if (isContextCancelled()) {
            outcome.cutShort = true;
            return outcome;
          }
          if (!executeSingleRequest(target, method, httpVersion, tlsVersion, pid, port, outcome)) {
            outcome.cutShort = true;
          }
        }
      }
    }
  }
  return outcome;
}

bool WorkerPool::executeSingleRequest(const std::string& target, const std::string& method,
                                      const std::string& httpVersion, const std::string& tlsVersion, int pid, int port,
                                      StrategyOutcome& outcome) {
  // A copy that has died would only show as a closed port, which reads like
  // the censor's doing: the probe is not sent and says why.
  if (const auto exited = processManager->ExitStatus(pid, Clock::duration::zero())) {
    probe::RequestResult skipped;
    skipped.StatusCode = probe::kNoResponseStatus;
    skipped.Method = method;
    skipped.HTTPVersion = httpVersion;
    skipped.TLSVersion = tlsVersion;
    skipped.URL = target;
    skipped.Error = fmt::format("ciadpi exited ({}) before this probe", *exited);
    stats.TotalRequests.fetch_add(1);
    outcome.results.push_back(std::move(skipped));
    return true;
  }
  // Every probe has its own Dialer, so no association or stream outlives it.
  std::unique_ptr<socks5::Dialer> dialer = socks5::NewDialer(fmt::format("127.0.0.1:{}", port));
  probe::RequestResult result = requestExecutor->Execute(ctx, target, method, httpVersion, tlsVersion, *dialer);
  // A failure that comes with the run's cancellation may be that cancellation.
  const bool trustworthy = result.succeeded() || !isContextCancelled();
  (void)dialer->Close();
  if (!result.succeeded() && trustworthy) {
    // The copy's death closes its sockets a moment before the exit is seen.
    if (const auto exited = processManager->ExitStatus(pid, kCopyExitNotice)) {
      result.Error = fmt::format("ciadpi exited ({}) during this probe: {}", *exited, result.Error);
    }
  }
  stats.TotalRequests.fetch_add(1);
  if (result.succeeded()) ++outcome.successes;
  outcome.results.push_back(std::move(result));
  return trustworthy;
}

void WorkerPool::saveStrategyResults(const std::string& path, const std::string& strategy,
                                     std::span<const probe::RequestResult> results, int score,
                                     report::Evaluation evaluation) {
  if (Error err = report::SaveResults(formatter, fileWriter, path, strategy, results, score, evaluation)) {
    stats.ReportsLost.fetch_add(1);
    processLogger().Println(fmt::format("Failed to save results for strategy {}: {}", strategy, err.message()));
  }
}

void WorkerPool::updateStatistics(int score) {
  stats.Histogram[static_cast<std::size_t>(getHistogramBin(score))].fetch_add(1);
  stats.StrategiesChecked.fetch_add(1);
}

bool WorkerPool::isContextCancelled() const { return ctx.cancelled(); }

std::array<int, workspace::kMaxThreads> extractPorts(const workspace::Config& config) {
  std::array<int, workspace::kMaxThreads> ports{};
  std::ranges::copy(config.Byedpi.ThreadPorts, ports.begin());
  return ports;
}

std::unique_ptr<WorkerPool> NewWorkerPool(const Context& ctx, const workspace::Config& config,
                                          std::span<const std::string> targets, GlobalStats& stats,
                                          std::shared_ptr<ProcessManager> processManager,
                                          std::shared_ptr<probe::RequestExecutor> requestExecutor,
                                          const RunSettings& settings) {
  const int threads = std::min(settings.Threads, workspace::kMaxThreads);
  return std::make_unique<WorkerPool>(ctx, extractPorts(config), threads,
                                      std::vector<std::string>(targets.begin(), targets.end()), stats,
                                      std::move(processManager), std::move(requestExecutor), settings);
}

void runByeDPICheck(const Context& ctx, const workspace::Config& config, std::span<const std::string> strategies,
                    std::span<const std::string> targets, GlobalStats& stats, const RunSettings& settings,
                    std::shared_ptr<ProcessManager> processManager,
                    std::shared_ptr<probe::RequestExecutor> requestExecutor) {
  stats.TotalRequestsTotal.store(plannedTotalRequests(settings.HTTPMethod, settings.HTTPVersion,
                                                      settings.TLSVersion, strategies.size(), targets.size()));
  {
    std::unique_ptr<WorkerPool> pool = NewWorkerPool(ctx, config, targets, stats, std::move(processManager),
                                                     std::move(requestExecutor), settings);
    pool->StartWorkers(strategies);
    pool->Wait();
  }  // joins the feeding task too: nothing of the run is left running
  stats.SetEndTime(Clock::now());
  stats.Done.store(true);
}

}  // namespace quorlix::engine
