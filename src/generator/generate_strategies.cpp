#include "generator/generate_strategies.hpp"

#include <fmt/format.h>

#include "generator/strategies_file.hpp"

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
