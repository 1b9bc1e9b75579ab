#include "engine/strategy_record.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"
#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_score.hpp"
#include "probe/request_result.hpp"
#include "report/results.hpp"

namespace quorlix::engine {

void recordStrategy(GlobalStats& stats, std::string_view strategy, std::span<const probe::RequestResult> results,
                    int score, report::Evaluation evaluation) {
  const report::DefaultFormatter formatter;
  const report::DefaultFileWriter writer;
  const std::string path = (std::filesystem::path("results") / getResultsFileName(score)).string();
  if (Error err = report::saveResults(formatter, writer, path, strategy, results, score, evaluation)) {
    stats.reportsLost.fetch_add(1);
    processLogger().println(fmt::format("Failed to save results for strategy {}: {}", strategy, err.message()));
  }
  stats.histogram[static_cast<std::size_t>(getHistogramBin(score))].fetch_add(1);
  stats.strategiesChecked.fetch_add(1);
}

}  // namespace quorlix::engine
