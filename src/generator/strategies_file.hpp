#pragma once
// The strategies file that the generation mode writes.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "generator/strategy_set.hpp"

namespace quorlix::generator {

inline constexpr std::string_view kStrategiesDir = "strategies";

// "strategies/<fileName>", the path the file is written to and reported as.
std::string strategiesPath(std::string_view fileName);

// Replaces strategies/<fileName> with the lines, each ended by a line feed.
// Fails with ErrNoStrategies for an empty set, ErrFileCreateFailed or
// ErrFileWriteFailed joined with the system's error otherwise. A failed write
// leaves the whole lines written before it and no partial line.
Error writeStrategiesFile(std::string_view fileName, const StrategySet& lines);

}  // namespace quorlix::generator
