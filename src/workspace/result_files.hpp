#pragma once
// The result files inside "results", one per score bucket, in bucket order
// (the order of the dashboard's histogram). The start-up checks empty them;
// the engine appends each strategy's report to the one of its score.
#include <array>
#include <string_view>

namespace quorlix::workspace {

inline constexpr std::array<std::string_view, 12> kResultFileNames = {
    "results_0.txt",     "results_1_10.txt",  "results_11_20.txt", "results_21_30.txt",
    "results_31_40.txt", "results_41_50.txt", "results_51_60.txt", "results_61_70.txt",
    "results_71_80.txt", "results_81_90.txt", "results_91_99.txt", "results_100.txt",
};

}  // namespace quorlix::workspace
