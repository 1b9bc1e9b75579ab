#pragma once
// The run's shared counters (GlobalStats) that the dashboard shows next to
// the run's settings (RunOptions). Workers advance the counters by atomic increments;
// the lock guards only the end time.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {

inline constexpr std::size_t kHistogramBuckets = 12;

struct GlobalStats {
  GlobalStats(Clock::time_point startTime, int32_t targets, int32_t strategies, int httpMethods, int httpVersions,
              int tlsVersions)
      : startTime(startTime),
        targets(targets),
        strategies(strategies),
        httpMethods(httpMethods),
        httpVersions(httpVersions),
        tlsVersions(tlsVersions) {}
  GlobalStats(const GlobalStats&) = delete;
  GlobalStats& operator=(const GlobalStats&) = delete;

  // Written once, before the record is shared; read without the lock.
  const Clock::time_point startTime;
  const int32_t targets;
  const int32_t strategies;
  const int httpMethods;
  const int httpVersions;
  const int tlsVersions;

  std::atomic<int32_t> strategiesChecked{0};
  // Probes sent, plus one per strategy whose proxy copy failed to start.
  std::atomic<int32_t> totalRequests{0};
  std::atomic<int32_t> totalRequestsTotal{0};
  std::array<std::atomic<int32_t>, kHistogramBuckets> histogram{};
  // Reports that could not be written to their result file.
  std::atomic<int32_t> reportsLost{0};
  // Per worker: strategies not tested because another program held the
  // worker's port when its copy started.
  std::array<std::atomic<int32_t>, workspace::kMaxThreads> portTaken{};
  std::atomic<bool> done{false};

  // endTime_ is zero (a default time point) until the last worker has finished.
  void setEndTime(Clock::time_point endTime) {
    std::lock_guard lock(mu_);
    endTime_ = endTime;
  }
  Clock::time_point getEndTime() const {
    std::lock_guard lock(mu_);
    return endTime_;
  }

 private:
  mutable std::mutex mu_;
  Clock::time_point endTime_{};
};

// Makes the counters (all zero, Done false, startTime now) from the run's
// settings and the loaded lists.
std::unique_ptr<GlobalStats> initializeStats(const RunOptions& options, std::span<const std::string> targets,
                                             std::span<const std::string> strategies);
std::unique_ptr<GlobalStats> initializeStats(const RunOptions& options, std::size_t targets, std::size_t strategies);

// "false" when the value begins with "http://" or "https://" (exact case), else the value.
std::string targetFileLabel(std::string_view target);

// Probes the whole run plans: methods x valid version pairs x strategies x
// targets, held at the int32 maximum rather than wrapping.
int32_t plannedTotalRequests(const RunOptions& options, std::size_t strategies, std::size_t targets);

}  // namespace quorlix::engine
