#include "engine/strategy_score.hpp"

#include <array>

namespace quorlix::engine {
namespace {

// In bucket order, the same order as the histogram.
constexpr std::array<const char*, 12> kResultFileNames = {
    "results_0.txt",     "results_1_10.txt",  "results_11_20.txt", "results_21_30.txt",
    "results_31_40.txt", "results_41_50.txt", "results_51_60.txt", "results_61_70.txt",
    "results_71_80.txt", "results_81_90.txt", "results_91_99.txt", "results_100.txt",
};

}  // namespace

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

std::string getResultsFileName(int score) { return kResultFileNames[getHistogramBin(score)]; }

}  // namespace quorlix::engine
