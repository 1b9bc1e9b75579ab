#pragma once
// The bucket of a score, which names both its result file and its bar of the
// dashboard's histogram.
#include <string_view>

namespace quorlix::report {

// 0 for 0, then one bucket per ten points up to 90, 10 for 91..99, 11 for 100.
int scoreBucket(int score);

// "results_0.txt", "results_1_10.txt", ..., "results_91_99.txt", "results_100.txt".
std::string_view resultFileName(int score);

}  // namespace quorlix::report
