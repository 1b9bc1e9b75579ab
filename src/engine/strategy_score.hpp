#pragma once
// A strategy's score (whole per cent of its planned probes that succeeded)
// and the histogram bucket and result file it lands in.
#include <cstdint>
#include <string>

namespace quorlix::engine {

// successes x 100 / planned with the fraction dropped; 0 when nothing was planned.
int calculateSuccessPercentage(int64_t successes, int64_t planned);

// 0 for 0, then one bucket per ten points up to 90, 10 for 91..99, 11 for 100.
int getHistogramBin(int score);

// "results_0.txt", "results_1_10.txt", ..., "results_91_99.txt", "results_100.txt".
std::string getResultsFileName(int score);

}  // namespace quorlix::engine
