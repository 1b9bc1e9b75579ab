/*
 * Runs one generation by building a generator over the configuration and the random source and
 * handing back its result or error unchanged. The two text helpers word the messages for a run
 * that finished and for one that was interrupted. Both take the path from strategiesPath, so they
 * name the file the writer fills.
 */
#include "generator/generate_strategies.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "generator/random_source.hpp"
#include "generator/strategies_file.hpp"
#include "generator/strategy_generator.hpp"
#include "workspace/config.hpp"

namespace quorlix::generator {

Result<Generated> generateStrategies(const workspace::Config& config, std::string_view fileName, const Context& stop,
                                     RandomSource& random) {
  StrategyGenerator generator = newStrategyGenerator(config, random);
  return generator.generate(fileName, stop);
}

std::string generationSummary(std::size_t count, std::string_view fileName) {
  return fmt::format("Generated {} unique strategies to {}\n", count, strategiesPath(fileName));
}

std::string interruptedGenerationNote(std::string_view fileName) {
  return fmt::format("Strategy generation interrupted: {} holds only the strategies drawn before the signal\n",
                     strategiesPath(fileName));
}

}  // namespace quorlix::generator
