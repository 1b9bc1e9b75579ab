#include "engine/worker_pool.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "engine/process_manager.hpp"
#include "engine/proxy_args.hpp"
#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_refusal.hpp"
#include "engine/strategy_score.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe.hpp"
#include "probe/request_executor.hpp"
#include "probe/request_result.hpp"
#include "report/results.hpp"
#include "socks5/address.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {
namespace {

// Stops a started copy on every way out of the strategy's evaluation.
class StopOnExit {
 public:
  StopOnExit(ProcessManager& manager, int pid) : manager_(manager), pid_(pid) {}
  // A copy that outlasts the stop's wait is reaped by the manager later;
  // the strategy's result does not depend on it.
  ~StopOnExit() { (void)manager_.stop(pid_); }
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;

 private:
  ProcessManager& manager_;
  int pid_;
};

}  // namespace

WorkerPool::WorkerPool(const Context& runCtx, std::array<int, workspace::kMaxThreads> ports, int threads,
                       std::vector<std::string> targets, GlobalStats& stats, ProcessManager& processManager,
                       std::shared_ptr<probe::RequestExecutor> requestExecutor, const RunOptions& options)
    : processManager_(processManager),
      requestExecutor_(std::move(requestExecutor)),
      ports_(ports),
      threads_(std::clamp(threads, 1, workspace::kMaxThreads)),
      stats_(stats),
      strategyCh_(2 * static_cast<std::size_t>(threads_)),
      ctx_(runCtx.withCancel()),
      options_(options) {
  for (std::string& url : targets) targets_.push_back(probe::makeProbeTarget(std::move(url)));
}

WorkerPool::~WorkerPool() {
  ctx_.cancel();
  strategyCh_.close();
  // The task threads are the last members, so they are joined first.
}

void WorkerPool::startWorkers(std::span<const std::string> strategies) {
  fillStrategyChannel(strategies);
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (int i = 0; i < threads_; ++i) {
    workers_.emplace_back([this, i] { worker(ports_[static_cast<std::size_t>(i)]); });
  }
}

void WorkerPool::fillStrategyChannel(std::span<const std::string> strategies) {
  feeder_ = std::jthread([this, strategies] {
    for (const std::string& line : strategies) {
      if (!strategyCh_.push(line, ctx_)) break;  // cancelled while waiting for room
    }
    strategyCh_.close();
  });
}

void WorkerPool::wait() {
  for (std::jthread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void WorkerPool::worker(int port) {
  const ProbePlan plan = makeProbePlan();
  const std::vector<probe::Probe> probes = planProbes(port);
  while (std::optional<std::string> strategy = strategyCh_.pop(ctx_)) {
    if (isContextCancelled()) return;
    processStrategy(*strategy, port, probes, plan);
  }
}

std::vector<probe::Probe> WorkerPool::planProbes(int port) const {
  // Each probe makes its own Dialer for the copy's SOCKS5 port (on loopback).
  const socks5::IPEndpoint proxy = socks5::IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(port));
  std::vector<probe::Probe> probes;
  for (const auto& target : targets_) {
    for (const HTTPMethod method : options_.httpMethods) {
      for (const HTTPVersion httpVersion : options_.httpVersions) {
        for (const TLSVersion tlsVersion : options_.tlsVersions) {
          if (!isValidVersionPair(httpVersion, tlsVersion)) continue;
          probes.push_back({.kind = {method, httpVersion, tlsVersion}, .target = target, .proxy = proxy});
        }
      }
    }
  }
  return probes;
}

ProbePlan WorkerPool::makeProbePlan() const {
  const auto pairs = static_cast<int64_t>(countValidVersionPairs(options_.httpVersions, options_.tlsVersions));
  return ProbePlan{static_cast<int64_t>(options_.httpMethods.size()) * pairs * static_cast<int64_t>(targets_.size())};
}

void WorkerPool::processStrategy(const std::string& strategy, int port, std::span<const probe::Probe> probes,
                                 const ProbePlan& plan) {
  if (isContextCancelled()) return;
  StrategyOutcome outcome = executeStrategy(strategy, port, probes);
  const int score = calculateSuccessPercentage(outcome.successes, plan.planned);
  const std::string path = (std::filesystem::path("results") / getResultsFileName(score)).string();
  saveStrategyResults(path, strategy, outcome.results, score,
                      outcome.cutShort ? report::Evaluation::CutShortByCancellation : report::Evaluation::Complete);
  updateStatistics(score);
}

StrategyOutcome WorkerPool::executeStrategy(const std::string& strategy, int port,
                                            std::span<const probe::Probe> probes) {
  // A line the proxy would not run as written (a control character, an
  // option about the copy's process, a word it would ignore) is not run.
  if (const auto refusal = strategyRefusal(strategy)) {
    return failWithoutProbes(*refusal);
  }
  StartResult started =
      processManager_.start(ctx_, proxyPath(), buildProcessArgs(strategy, port), static_cast<std::uint16_t>(port));
  if (is(started.err, ErrContextCanceled)) return StrategyOutcome{.results = {}, .successes = 0, .cutShort = true};
  if (started.err || !started.running) {
    if (started.running) (void)processManager_.stop(started.pid);  // never left running unowned
    return handleProcessStartFailure(port, started.output);
  }
  StopOnExit stop(processManager_, started.pid);
  // A copy seen listening serves at once; one that was only alive after the
  // liveness wait gets a moment more.
  if (!started.listening && !waitForProcessStart())
    return StrategyOutcome{.results = {}, .successes = 0, .cutShort = true};
  return executeAllRequests(started.pid, probes);
}

StrategyOutcome WorkerPool::handleProcessStartFailure(int port, std::string_view errorOutput) {
  return failWithoutProbes(generateProcessErrorMessage(port, errorOutput));
}

StrategyOutcome WorkerPool::failWithoutProbes(std::string error) {
  stats_.totalRequests.fetch_add(1);
  probe::RequestResult failed;
  failed.error = std::move(error);
  StrategyOutcome outcome;
  outcome.results.push_back(std::move(failed));
  return outcome;
}

bool WorkerPool::waitForProcessStart() { return !ctx_.waitFor(kSettlingWait); }

StrategyOutcome WorkerPool::executeAllRequests(int pid, std::span<const probe::Probe> probes) {
  StrategyOutcome outcome;
  for (const probe::Probe& probe : probes) {
    if (isContextCancelled()) {
      outcome.cutShort = true;
      return outcome;
    }
    if (!executeSingleRequest(probe, pid, outcome)) outcome.cutShort = true;
  }
  return outcome;
}

bool WorkerPool::executeSingleRequest(const probe::Probe& probe, int pid, StrategyOutcome& outcome) {
  // A copy that has died would only show as a closed port, which reads like
  // the censor's doing: the probe is not sent and says why.
  if (const auto exited = processManager_.exitStatus(pid, Clock::duration::zero())) {
    probe::RequestResult skipped = probe::createErrorResult(
        probe.kind, probe.target->url, fmt::format("ciadpi exited ({}) before this probe", *exited));
    stats_.totalRequests.fetch_add(1);
    outcome.results.push_back(std::move(skipped));
    return true;
  }
  probe::RequestResult result = requestExecutor_->execute(ctx_, probe);
  // A failure that comes with the run's cancellation may be that cancellation.
  const bool trustworthy = result.succeeded() || !isContextCancelled();
  if (!result.succeeded() && trustworthy) {
    // The copy's death closes its sockets a moment before the exit is seen.
    if (const auto exited = processManager_.exitStatus(pid, kCopyExitNotice)) {
      result.error = fmt::format("ciadpi exited ({}) during this probe: {}", *exited, result.error);
    }
  }
  stats_.totalRequests.fetch_add(1);
  if (result.succeeded()) ++outcome.successes;
  outcome.results.push_back(std::move(result));
  return trustworthy;
}

void WorkerPool::saveStrategyResults(const std::string& path, const std::string& strategy,
                                     std::span<const probe::RequestResult> results, int score,
                                     report::Evaluation evaluation) {
  if (Error err = report::saveResults(formatter_, fileWriter_, path, strategy, results, score, evaluation)) {
    stats_.reportsLost.fetch_add(1);
    processLogger().println(fmt::format("Failed to save results for strategy {}: {}", strategy, err.message()));
  }
}

void WorkerPool::updateStatistics(int score) {
  stats_.histogram[static_cast<std::size_t>(getHistogramBin(score))].fetch_add(1);
  stats_.strategiesChecked.fetch_add(1);
}

bool WorkerPool::isContextCancelled() const { return ctx_.cancelled(); }

std::array<int, workspace::kMaxThreads> extractPorts(const workspace::ByedpiConfig& config) {
  std::array<int, workspace::kMaxThreads> ports{};
  std::ranges::copy(config.threadPorts, ports.begin());
  return ports;
}

std::unique_ptr<WorkerPool> newWorkerPool(const Context& ctx, const workspace::ByedpiConfig& config,
                                          std::span<const std::string> targets, GlobalStats& stats,
                                          ProcessManager& processManager,
                                          std::shared_ptr<probe::RequestExecutor> requestExecutor,
                                          const RunOptions& options) {
  const int threads = std::min(options.threads, workspace::kMaxThreads);
  return std::make_unique<WorkerPool>(ctx, extractPorts(config), threads,
                                      std::vector<std::string>(targets.begin(), targets.end()), stats, processManager,
                                      std::move(requestExecutor), options);
}

void runByeDPICheck(const Context& ctx, const workspace::ByedpiConfig& config, std::span<const std::string> strategies,
                    std::span<const std::string> targets, GlobalStats& stats, const RunOptions& options,
                    ProcessManager& processManager, std::shared_ptr<probe::RequestExecutor> requestExecutor) {
  stats.totalRequestsTotal.store(plannedTotalRequests(options, strategies.size(), targets.size()));
  {
    std::unique_ptr<WorkerPool> pool =
        newWorkerPool(ctx, config, targets, stats, processManager, std::move(requestExecutor), options);
    pool->startWorkers(strategies);
    pool->wait();
  }  // joins the feeding task too: nothing of the run is left running
  stats.setEndTime(Clock::now());
  stats.done.store(true);
}

}  // namespace quorlix::engine
