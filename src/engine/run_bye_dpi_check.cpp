// The run entries with the real collaborators.
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_feed.hpp"
#include "engine/worker_pool.hpp"
#include "probe/default_request_executor.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {

// Calls the overload that takes a request executor as its last argument and gives it one built
// from options.probe. That extra argument is what keeps this from calling itself.
Error runByeDPICheck(const Context& ctx, const workspace::ByedpiConfig& config, std::span<const std::string> strategies,
                     std::span<const TargetURL> targets, GlobalStats& stats, const RunOptions& options,
                     const RunServices& services) {
  return runByeDPICheck(ctx, config, strategies, targets, stats, options, services,
                        std::make_shared<probe::DefaultRequestExecutor>(options.probe));
}

// Runs strategies drawn from a feed instead of a ready list, using the caller's process manager.
// The error returned is the one finishRun gives.
Error runFedStrategies(const Context& ctx, const workspace::ByedpiConfig& config, StrategyFeed& feed,
                       std::span<const TargetURL> targets, GlobalStats& stats, const RunOptions& options,
                       ProcessManager& processManager) {
  // The feed is told the planned total before any worker starts. The count passed is a fixed 1,
  // not a number of strategies asked from the feed.
  feed.planned(plannedTotalRequests(options, 1, targets.size()));
  std::unique_ptr<WorkerPool> pool =
      newWorkerPool(ctx, config, targets, stats, processManager,
                    std::make_shared<probe::DefaultRequestExecutor>(options.probe), options);
  pool->startWorkers(feed);
  // Ownership of the pool is handed over here, so pool must not be used afterwards.
  return finishRun(std::move(pool), stats);
}

}  // namespace quorlix::engine
