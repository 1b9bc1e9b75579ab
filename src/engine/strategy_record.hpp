#pragma once
// A strategy's verdict made public: its report appended to the result file
// of its score and the run's counters advanced. One call per strategy.
#include <span>
#include <string_view>

#include "engine/run_stats.hpp"
#include "probe/request_result.hpp"
#include "report/results.hpp"

namespace quorlix::engine {

// Writes the report to results/<file of the score> and counts the strategy
// in the histogram; a report that cannot be written is counted as lost and
// logged.
void recordStrategy(GlobalStats& stats, std::string_view strategy, std::span<const probe::RequestResult> results,
                    int score, report::Evaluation evaluation);

}  // namespace quorlix::engine
