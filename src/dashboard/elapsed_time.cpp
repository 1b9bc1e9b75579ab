#include "dashboard/elapsed_time.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/core.h>

#include "core/context.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {

std::string formatWholeSeconds(Clock::duration elapsed) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(elapsed).count();
  const bool negative = ms < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  const std::uint64_t seconds = (magnitude + 500) / 1000;
  const std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  const char* sign = negative && seconds > 0 ? "-" : "";
  if (h > 0) return fmt::format("{}{}h{}m{}s", sign, h, m, s);
  if (m > 0) return fmt::format("{}{}m{}s", sign, m, s);
  return fmt::format("{}{}s", sign, s);
}

std::string getElapsedTime(const engine::GlobalStats& stats, Clock::time_point now) {
  Clock::time_point until = now;
  if (stats.done.load()) {
    // A run cancelled before its end time was recorded has none: keep counting
    // from the start rather than showing a negative time.
    const Clock::time_point end = stats.getEndTime();
    if (end >= stats.startTime) until = end;
  }
  return formatWholeSeconds(until - stats.startTime);
}

}  // namespace quorlix::dashboard
