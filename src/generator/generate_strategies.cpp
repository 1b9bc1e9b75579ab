#include "generator/generate_strategies.hpp"

#include <fmt/ostream.h>

#include "generator/strategies_file.hpp"
#include "generator/strategy_generator.hpp"

namespace quorlix::generator {

Result<std::size_t> generateStrategies(const workspace::Config& config, std::string_view fileName,
                                       RandomSource& random) {
  StrategyGenerator generator = newStrategyGenerator(config, random);
  return generator.generate(fileName);
}

void printGenerationSummary(std::ostream& out, std::size_t count, std::string_view fileName) {
  fmt::print(out, "Generated {} unique strategies to {}\n", count, strategiesPath(fileName));
}

}  // namespace quorlix::generator
