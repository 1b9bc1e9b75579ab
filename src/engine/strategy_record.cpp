/*
 * Publishes one strategy's verdict, first the report and then the shared counters, which are
 * atomics so that workers need no lock here.
 */
#include "engine/strategy_record.hpp"

#include <cstddef>
#include <span>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"
#include "engine/run_stats.hpp"
#include "probe/probe_outcome.hpp"
#include "report/score_bucket.hpp"
#include "workspace/result_files.hpp"

namespace quorlix::engine {

static_assert(workspace::kResultFileNames.size() == kHistogramBuckets, "one result file per histogram bucket");

void StrategyRecorder::record(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score,
                              Evaluation evaluation) {
  // A cut-short evaluation skips only the report; the histogram and the checked count below still
  // advance.
  if (evaluation == Evaluation::Complete) {
    if (Error err = reports_.record(strategy, results, score)) {
      stats_.reportsLost.fetch_add(1);
      log_.println(fmt::format("Failed to save results for strategy {}: {}", strategy, err.message()));
    }
  }
  // The array index is unchecked, so the bucket must lie in 0 to 11.
  stats_.histogram[static_cast<std::size_t>(report::scoreBucket(score))].fetch_add(1);
  stats_.strategiesChecked.fetch_add(1);
}

}  // namespace quorlix::engine
