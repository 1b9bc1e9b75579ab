#pragma once
// The generation mode's entry: one generator, one file, one summary line.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "generator/random_source.hpp"
#include "generator/strategy_generator.hpp"
#include "workspace/config.hpp"

namespace quorlix::generator {

// Generates the configured lines into strategies/<fileName> until they are
// drawn or `stop` is cancelled, and tells how many unique lines the file
// holds. Errors are the generator's own; the caller adds "strategy generation
// failed: ".
Result<Generated> generateStrategies(const workspace::Config& config, std::string_view fileName, const Context& stop,
                                     RandomSource& random = processRandom());

// "Generated <count> unique strategies to strategies/<fileName>\n".
std::string generationSummary(std::size_t count, std::string_view fileName);

// The line for standard error after a generation that a signal cut short.
std::string interruptedGenerationNote(std::string_view fileName);

}  // namespace quorlix::generator
