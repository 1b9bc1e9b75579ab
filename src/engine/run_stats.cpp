/*
 * Builds the run's counters from its settings and list sizes, and works out how many probes the
 * run plans. Sizes and products go through one saturating conversion, because the counters are
 * int32 while the inputs are size_t.
 */
#include "engine/run_stats.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/run_options.hpp"

namespace quorlix::engine {
namespace {

int32_t saturatedInt32(long double value) {
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  // Compared before the cast, since converting a floating value outside int32's range is undefined
  // behaviour.
  return value >= static_cast<long double>(kMax) ? kMax : static_cast<int32_t>(value);
}

}  // namespace

std::string targetFileLabel(std::string_view target) {
  if (target.starts_with("http://") || target.starts_with("https://")) return "false";
  return std::string(target);
}

int32_t plannedTotalRequests(const RunOptions& options, std::size_t strategies, std::size_t targets) {
  const auto pairs = countValidVersionPairs(options.httpVersions, options.tlsVersions);
  const auto methods = options.httpMethods.size();
  // The cast makes each multiplication floating, so a huge product cannot wrap before it is
  // capped. With 3 valid pairs, 2 methods, 10 strategies and 5 targets the total is 300.
  return saturatedInt32(static_cast<long double>(pairs) * methods * strategies * targets);
}

std::unique_ptr<GlobalStats> initializeStats(const RunOptions& options, std::span<const std::string> targets,
                                             std::span<const std::string> strategies) {
  return initializeStats(options, targets.size(), strategies.size());
}

std::unique_ptr<GlobalStats> initializeStats(const RunOptions& options, std::size_t targets, std::size_t strategies) {
  return std::make_unique<GlobalStats>(
      Clock::now(), saturatedInt32(targets), saturatedInt32(strategies), static_cast<int>(options.httpMethods.size()),
      static_cast<int>(options.httpVersions.size()), static_cast<int>(options.tlsVersions.size()));
}

}  // namespace quorlix::engine
