#pragma once
// The generation mode's entry: one generator, one file, one summary line.
#include <cstddef>
#include <ostream>
#include <string_view>

#include "core/error.hpp"
#include "generator/random_source.hpp"
#include "workspace/config.hpp"

namespace quorlix::generator {

// Generates the configured lines into strategies/<fileName> and gives the
// number of unique lines written. Errors are the generator's own; the caller
// adds "strategy generation failed: ".
Result<std::size_t> generateStrategies(const workspace::Config& config, std::string_view fileName,
                                       RandomSource& random = processRandom());

// "Generated <count> unique strategies to strategies/<fileName>\n".
void printGenerationSummary(std::ostream& out, std::size_t count, std::string_view fileName);

}  // namespace quorlix::generator
