#pragma once
// The loop that runs strategy lines: up to 36 workers, each running a line
// against its own proxy copy on its own port and scoring it. A fixed list
// (the main mode) is handed out by a feeding task through a bounded queue,
// and each line's verdict goes to the recorder given with the list; lines
// from a StrategyFeed go back to the feed with what they gave.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/queue.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "engine/port.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "engine/running_copy.hpp"
#include "engine/strategy_feed.hpp"
#include "engine/strategy_record.hpp"
#include "probe/probe.hpp"
#include "probe/request_executor.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {

class WorkerPool {
 public:
  WorkerPool(const Context& ctx, std::array<Port, workspace::kMaxThreads> ports, int threads,
             std::span<const TargetURL> targets, GlobalStats& stats, ProcessManager& processManager,
             std::shared_ptr<probe::RequestExecutor> requestExecutor, const RunOptions& options);
  // Cancels what still runs and joins every task.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the feeding task and the workers, which record each line's
  // verdict through `recorder`. Call once; the lines and the recorder must
  // outlive the pool.
  void startWorkers(std::span<const std::string> strategies, StrategyRecorder& recorder);
  // Starts the workers on lines from `feed`, which must outlive the pool.
  void startWorkers(StrategyFeed& feed);
  // Blocks until every worker has ended (joins them). Call from one thread.
  void wait();

  // The failure that ended the whole run before its lines were done (a proxy
  // file that cannot be executed); empty otherwise. Read after wait().
  Error fatalError() const;

  int threads() const { return threads_; }
  std::size_t queueCapacity() const { return strategyCh_.capacity(); }

 private:
  // What one strategy's evaluation gave.
  struct StrategyOutcome;

  // The lines must outlive the pool: the feeding task reads them in place.
  void fillStrategyChannel(std::span<const std::string> strategies);
  void worker(int index);
  std::optional<std::string> nextLine();
  // The probes of every strategy a worker runs, in target, method, HTTP
  // version, TLS version order, through the worker's copy at `port`.
  std::vector<probe::Probe> planProbes(Port port) const;
  void processStrategy(const std::string& strategy, int worker, std::span<const probe::Probe> probes,
                       std::int64_t planned);
  StrategyOutcome executeStrategy(const std::string& strategy, int worker, std::span<const probe::Probe> probes);
  // Ends the run: no line is run after this, and wait()'s caller gets the reason.
  void endRun(Error reason);
  StrategyOutcome executeAllRequests(const RunningCopy& copy, std::span<const probe::Probe> probes);
  // Sends one probe through the copy; gives whether the result is trustworthy
  // (false when the run's cancellation may have ended it early). After the
  // copy's death the probe is not sent, and a failure that the death caused
  // says so.
  bool executeSingleRequest(const probe::Probe& probe, const RunningCopy& copy, StrategyOutcome& outcome);
  // One failed result with `error`, for a strategy whose copy never served.
  StrategyOutcome failWithoutProbes(std::string error);

  // Outlives the pool.
  ProcessManager& processManager_;
  std::shared_ptr<probe::RequestExecutor> requestExecutor_;
  std::array<Port, workspace::kMaxThreads> ports_;
  int threads_;
  // Parsed once for the whole run.
  std::vector<std::shared_ptr<const TargetURL>> targets_;
  GlobalStats& stats_;
  BoundedQueue<std::string> strategyCh_;
  // A child of the run's context, so that the destructor can end the tasks.
  Context ctx_;
  RunOptions options_;
  StrategyFeed* feed_ = nullptr;          // set when the lines come from a feed
  StrategyRecorder* recorder_ = nullptr;  // set when the lines come from a list
  mutable std::mutex fatalMu_;
  Error fatal_;
  std::jthread feeder_;
  std::vector<std::jthread> workers_;
};

// The 36 ports in worker order, unchecked (zeros and repeats pass through;
// the start-up checks refuse them, and any port outside 1-65535, before a run).
std::array<Port, workspace::kMaxThreads> extractPorts(const workspace::ByedpiConfig& config);

std::unique_ptr<WorkerPool> newWorkerPool(const Context& ctx, const workspace::ByedpiConfig& config,
                                          std::span<const TargetURL> targets, GlobalStats& stats,
                                          ProcessManager& processManager,
                                          std::shared_ptr<probe::RequestExecutor> requestExecutor,
                                          const RunOptions& options);

// The run with the given services and probe executor: stores the planned
// total, runs every line, reports each verdict to the services' sink, then
// sets the end time and Done. Returns when every worker has ended, with the
// failure that ended the run early (a proxy file that cannot be executed: no
// line after it is run or reported), else empty.
Error runByeDPICheck(const Context& ctx, const workspace::ByedpiConfig& config, std::span<const std::string> strategies,
                     std::span<const TargetURL> targets, GlobalStats& stats, const RunOptions& options,
                     const RunServices& services, std::shared_ptr<probe::RequestExecutor> requestExecutor);

// Waits for the started pool's workers, ends the pool, sets the end time and
// Done; gives the failure that ended the run early, else empty.
Error finishRun(std::unique_ptr<WorkerPool> pool, GlobalStats& stats);

// The same with a DefaultRequestExecutor made from the options' probe settings.
Error runByeDPICheck(const Context& ctx, const workspace::ByedpiConfig& config, std::span<const std::string> strategies,
                     std::span<const TargetURL> targets, GlobalStats& stats, const RunOptions& options,
                     const RunServices& services);

// The lines of `feed`, with copies from `processManager` and a
// DefaultRequestExecutor, until the feed has no line left or the run is
// cancelled; then sets the end time and Done. The feed keeps the planned
// total and records the verdicts. Returns the failure that ended the run
// early, else empty.
Error runFedStrategies(const Context& ctx, const workspace::ByedpiConfig& config, StrategyFeed& feed,
                       std::span<const TargetURL> targets, GlobalStats& stats, const RunOptions& options,
                       ProcessManager& processManager);

}  // namespace quorlix::engine
