#pragma once
// The ELAPSED TIME value: whole seconds written as h, m and s.
#include <string>

#include "core/context.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {

// "0s", "45s", "12m5s", "26h3m4s": largest unit first, no leading zeros;
// rounded to the nearest second, halves away from zero.
std::string formatWholeSeconds(Clock::duration elapsed);

// Time since the start while the run goes on; from the recorded end time once
// it is done, so the value stops growing.
std::string getElapsedTime(const engine::GlobalStats& stats, Clock::time_point now);

}  // namespace quorlix::dashboard
