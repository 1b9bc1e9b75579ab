#include "engine/worker_pool.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "engine/port.hpp"
#include "engine/process_manager.hpp"
#include "engine/proxy_args.hpp"
#include "engine/proxy_check.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "engine/running_copy.hpp"
#include "engine/strategy_feed.hpp"
#include "engine/strategy_record.hpp"
#include "engine/strategy_refusal.hpp"
#include "engine/strategy_score.hpp"
#include "probe/probe.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/request_executor.hpp"
#include "socks5/address.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {

struct WorkerPool::StrategyOutcome {
  std::vector<probe::ProbeOutcome> results;
  int64_t successes = 0;
  // Ended early by the run's cancellation: says nothing about the strategy.
  bool cutShort = false;
  // A copy of ours served the line.
  bool started = false;
};

namespace {

// How long after a failed probe the pool looks for the copy's exit, which the
// exit tracker sees a moment after the copy's sockets closed.
constexpr std::chrono::milliseconds kCopyExitNotice{20};

}  // namespace

WorkerPool::WorkerPool(const Context& runCtx, std::array<Port, workspace::kMaxThreads> ports, int threads,
                       std::span<const TargetURL> targets, GlobalStats& stats, ProcessManager& processManager,
                       std::shared_ptr<probe::RequestExecutor> requestExecutor, const RunOptions& options)
    : processManager_(processManager),
      requestExecutor_(std::move(requestExecutor)),
      ports_(ports),
      threads_(std::clamp(threads, 1, workspace::kMaxThreads)),
      stats_(stats),
      strategyCh_(2 * static_cast<std::size_t>(threads_)),
      ctx_(runCtx.withCancel()),
      options_(options) {
  for (const TargetURL& target : targets) targets_.push_back(std::make_shared<const TargetURL>(target));
}

WorkerPool::~WorkerPool() {
  ctx_.cancel();
  strategyCh_.close();
  // The task threads are the last members, so they are joined first.
}

void WorkerPool::startWorkers(std::span<const std::string> strategies, StrategyRecorder& recorder) {
  recorder_ = &recorder;
  fillStrategyChannel(strategies);
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (int i = 0; i < threads_; ++i) {
    workers_.emplace_back([this, i] { worker(i); });
  }
}

void WorkerPool::startWorkers(StrategyFeed& feed) {
  feed_ = &feed;
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (int i = 0; i < threads_; ++i) {
    workers_.emplace_back([this, i] { worker(i); });
  }
}

std::optional<std::string> WorkerPool::nextLine() {
  if (feed_ != nullptr) return feed_->next(ctx_);
  return strategyCh_.pop(ctx_);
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

Error WorkerPool::fatalError() const {
  std::lock_guard lock(fatalMu_);
  return fatal_;
}

void WorkerPool::endRun(Error reason) {
  {
    std::lock_guard lock(fatalMu_);
    if (!fatal_) fatal_ = std::move(reason);
  }
  ctx_.cancel();
}

void WorkerPool::worker(int index) {
  const std::vector<probe::Probe> probes = planProbes(ports_[static_cast<std::size_t>(index)]);
  // Every strategy is scored against the probes planned for it.
  const auto planned = static_cast<int64_t>(probes.size());
  while (std::optional<std::string> strategy = nextLine()) {
    if (ctx_.cancelled()) return;
    processStrategy(*strategy, index, probes, planned);
  }
}

std::vector<probe::Probe> WorkerPool::planProbes(Port port) const {
  // Each probe makes its own Dialer for the copy's SOCKS5 port (on loopback).
  const socks5::IPEndpoint proxy = socks5::IPEndpoint::v4({127, 0, 0, 1}, port.value);
  std::vector<probe::Probe> probes;
  for (const auto& target : targets_) {
    for (const HTTPMethod method : options_.httpMethods) {
      for (const HTTPVersion httpVersion : options_.httpVersions) {
        for (const TLSVersion tlsVersion : options_.tlsVersions) {
          if (!isValidVersionPair(httpVersion, tlsVersion)) continue;
          probes.push_back(probe::makeProbe({method, httpVersion, tlsVersion}, target, proxy));
        }
      }
    }
  }
  return probes;
}

void WorkerPool::processStrategy(const std::string& strategy, int worker, std::span<const probe::Probe> probes,
                                 int64_t planned) {
  if (ctx_.cancelled()) return;
  StrategyOutcome outcome = executeStrategy(strategy, worker, probes);
  // A run ended by a proxy file that cannot be executed reports nothing more.
  if (outcome.cutShort && fatalError()) return;
  const int score = calculateSuccessPercentage(outcome.successes, planned);
  if (feed_ != nullptr) {
    feed_->finished(strategy, StrategyRun{.results = std::move(outcome.results),
                                          .score = score,
                                          .started = outcome.started,
                                          .cutShort = outcome.cutShort});
    return;
  }
  recorder_->record(strategy, outcome.results, score,
                    outcome.cutShort ? Evaluation::CutShortByCancellation : Evaluation::Complete);
}

WorkerPool::StrategyOutcome WorkerPool::executeStrategy(const std::string& strategy, int worker,
                                                        std::span<const probe::Probe> probes) {
  const Port port = ports_[static_cast<std::size_t>(worker)];
  // A line the proxy would not run as written (a control character, an
  // option about the copy's process, a word it would ignore) is not run.
  if (const auto refusal = strategyRefusal(strategy)) {
    return failWithoutProbes(*refusal);
  }
  const std::expected<RunningCopy, StartFailure> started =
      processManager_.start(ctx_, proxyPath(), buildProcessArgs(strategy, port), port);
  if (!started) {
    const StartFailure& failure = started.error();
    if (is(failure.reason, ErrContextCanceled)) return StrategyOutcome{.results = {}, .successes = 0, .cutShort = true};
    if (failure.spawnFailed) {
      // The file cannot be executed here: no strategy would ever get a true verdict.
      if (auto message = unrunnableProxyMessage(proxyPath(), failure.reason.sysErrno())) {
        endRun(Error::plain(*message));
        return StrategyOutcome{.results = {}, .successes = 0, .cutShort = true};
      }
    }
    if (saysPortTaken(failure.errorOutput)) stats_.portTaken[static_cast<std::size_t>(worker)].fetch_add(1);
    return failWithoutProbes(generateProcessErrorMessage(port, failure.errorOutput));
  }
  // From here the copy stops itself on every way out, with `started`; it
  // was seen listening, so it serves at once.
  StrategyOutcome outcome = executeAllRequests(*started, probes);
  outcome.started = true;
  return outcome;
}

WorkerPool::StrategyOutcome WorkerPool::failWithoutProbes(std::string error) {
  stats_.totalRequests.fetch_add(1);
  StrategyOutcome outcome;
  outcome.results.push_back(
      probe::ProbeOutcome{.result = probe::Failure{.cls = probe::FailureClass::Other, .detail = std::move(error)}});
  return outcome;
}

WorkerPool::StrategyOutcome WorkerPool::executeAllRequests(const RunningCopy& copy,
                                                           std::span<const probe::Probe> probes) {
  StrategyOutcome outcome;
  for (const probe::Probe& probe : probes) {
    if (ctx_.cancelled()) {
      outcome.cutShort = true;
      return outcome;
    }
    if (!executeSingleRequest(probe, copy, outcome)) outcome.cutShort = true;
  }
  return outcome;
}

bool WorkerPool::executeSingleRequest(const probe::Probe& probe, const RunningCopy& copy, StrategyOutcome& outcome) {
  // A copy that has died would only show as a closed port, which reads like
  // the censor's doing: the probe is not sent and says why.
  if (const auto exited = copy.exitStatus(Clock::duration::zero())) {
    probe::ProbeOutcome skipped{
        .kind = probe.kind,
        .url = probe.target->url,
        .result = probe::Failure{.cls = probe::FailureClass::CopyExited, .copyExit = probe::CopyExit::of(*exited)}};
    stats_.totalRequests.fetch_add(1);
    outcome.results.push_back(std::move(skipped));
    return true;
  }
  probe::ProbeOutcome result = requestExecutor_->execute(ctx_, probe);
  // A failure that comes with the run's cancellation may be that cancellation.
  const bool trustworthy = result.succeeded() || !ctx_.cancelled();
  if (probe::Failure* failure = std::get_if<probe::Failure>(&result.result); failure && trustworthy) {
    // The copy's death closes its sockets a moment before the exit is seen.
    if (const auto exited = copy.exitStatus(kCopyExitNotice)) failure->copyExit = probe::CopyExit::of(*exited);
  }
  stats_.totalRequests.fetch_add(1);
  if (result.succeeded()) ++outcome.successes;
  outcome.results.push_back(std::move(result));
  return trustworthy;
}

std::array<Port, workspace::kMaxThreads> extractPorts(const workspace::ByedpiConfig& config) {
  std::array<Port, workspace::kMaxThreads> ports{};
  std::ranges::transform(config.threadPorts, ports.begin(),
                         [](int32_t port) { return Port{static_cast<std::uint16_t>(port)}; });
  return ports;
}

std::unique_ptr<WorkerPool> newWorkerPool(const Context& ctx, const workspace::ByedpiConfig& config,
                                          std::span<const TargetURL> targets, GlobalStats& stats,
                                          ProcessManager& processManager,
                                          std::shared_ptr<probe::RequestExecutor> requestExecutor,
                                          const RunOptions& options) {
  const int threads = std::min(options.threads, workspace::kMaxThreads);
  return std::make_unique<WorkerPool>(ctx, extractPorts(config), threads, targets, stats, processManager,
                                      std::move(requestExecutor), options);
}

Error runByeDPICheck(const Context& ctx, const workspace::ByedpiConfig& config, std::span<const std::string> strategies,
                     std::span<const TargetURL> targets, GlobalStats& stats, const RunOptions& options,
                     const RunServices& services, std::shared_ptr<probe::RequestExecutor> requestExecutor) {
  stats.totalRequestsTotal.store(plannedTotalRequests(options, strategies.size(), targets.size()));
  StrategyRecorder recorder(stats, services.reports, services.log);
  std::unique_ptr<WorkerPool> pool =
      newWorkerPool(ctx, config, targets, stats, services.processManager, std::move(requestExecutor), options);
  pool->startWorkers(strategies, recorder);
  return finishRun(std::move(pool), stats);
}

Error finishRun(std::unique_ptr<WorkerPool> pool, GlobalStats& stats) {
  pool->wait();
  const Error fatal = pool->fatalError();
  pool.reset();  // joins the feeding task too: nothing of the run is left running
  stats.setEndTime(Clock::now());
  stats.done.store(true);
  return fatal;
}

}  // namespace quorlix::engine
