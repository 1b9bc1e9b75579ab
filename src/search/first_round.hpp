#pragma once
// The lines a search starts from when the user gives none: one cut of each
// desync kind at each anchor that config.json weighs, so that the first
// scores say which kind and anchor the censor lets through.
#include <string>
#include <vector>

#include "workspace/config.hpp"

namespace quorlix::search {

// "--<kind> <offset><flag>" for every kind and modifier with a positive
// weight, the offset in the middle of the modifier's range; in the order of
// the kinds, then of the modifiers.
std::vector<std::string> spreadLines(const workspace::Config& config);

}  // namespace quorlix::search
