#include "engine/strategy_score.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/run_stats.hpp"
#include "workspace/result_files.hpp"

namespace quorlix::engine {

static_assert(workspace::kResultFileNames.size() == kHistogramBuckets, "one result file per histogram bucket");

int calculateSuccessPercentage(int64_t successes, int64_t planned) {
  if (planned == 0) return 0;
  return static_cast<int>(successes * 100 / planned);
}

int getHistogramBin(int score) {
  if (score == 0) return 0;
  for (int bin = 1; bin <= 9; ++bin) {
    if (score <= bin * 10) return bin;
  }
  if (score > 99) return 11;
  return 10;
}

std::string getResultsFileName(int score) {
  return std::string(workspace::kResultFileNames[static_cast<std::size_t>(getHistogramBin(score))]);
}

}  // namespace quorlix::engine
