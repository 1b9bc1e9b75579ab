#pragma once
// Composes random strategy lines for the proxy from the weights and ranges of
// the generator section of config.json.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "generator/random_source.hpp"
#include "workspace/config.hpp"

namespace quorlix::generator {

using workspace::ArgumentConfig;
using workspace::ArgumentValueConfig;
using workspace::Config;
using workspace::kDesyncArgs;
using workspace::ModifierConfig;

inline constexpr std::array<std::string_view, 3> kOptionalArgs = {"tfo", "drop-sack", "mod-http"};

// What a generation left in its file.
struct Generated {
  std::size_t lines = 0;     // unique lines in the file
  bool interrupted = false;  // cancelled before lines_to_generate draws
};

class StrategyGenerator {
 public:
  // The generator keeps references to both; they must outlive it.
  StrategyGenerator(const Config& config, RandomSource& random);

  // Fails with the section's draw fault (GeneratorConfig::drawFault) or
  // "no_strategies"; otherwise draws lines_to_generate lines and writes each
  // one not drawn before to strategies/<fileName> as it comes, in the order
  // drawn. When `stop` is cancelled it draws no further line and the file
  // keeps the lines drawn until then. Holds the random source while it draws.
  Result<Generated> generate(std::string_view fileName, const Context& stop);

  // The steps of Generate, each drawing from the source without taking it:
  // call them on a generator with a source of its own.

  // One line: prefix, tokens and " --auto none".
  std::string generateLine();
  // The option tokens of one line, without the prefix and the closing options.
  std::vector<std::string> generateTokens();
  // One name drawn by weight, or "" when the weights sum below 1.
  std::string_view weightedRandomSelect(std::span<const std::string_view> names,
                                        const std::function<int64_t(std::string_view)>& weightOf);
  // "--name" with its modifier or value, or "" when the entry's weight is below 1.
  std::string generateArgument(std::string_view name, const ArgumentConfig& entry);
  // A position text drawn by modifier weight, or "".
  std::string getRandomModifier();
  // offset[:repeats:skips][flag] for one modifier entry.
  std::string generateModifier(std::string_view name, const ModifierConfig& entry);

  // The add-ons tried after a desync argument, in order.
  static std::span<const std::string_view> getAddonsForArgument(std::string_view name);
  // The add-on's entry inside the argument entry, or nullptr.
  static const ArgumentValueConfig* getAddonConfig(std::string_view addon, const ArgumentConfig& entry);
  // "--addon" with its value and position, or "" when left out.
  std::string generateAddon(std::string_view addon, const ArgumentConfig& entry);
  // The configured value of an argument entry as text, or "".
  std::string generateValue(std::string_view name, const ArgumentConfig& entry);

 private:
  struct WeightedModifier {
    std::string_view name;
    const ModifierConfig* entry;
  };

  int64_t between(int64_t low, int64_t high);
  const ArgumentConfig& argument(std::string_view name) const;
  // Index of the first weight at which r (drawn below sum) falls below 0,
  // or size() when the walk ends first.
  std::size_t walkWeights(std::span<const int64_t> weights, int64_t sum);
  std::string chooseValue(const ArgumentValueConfig& entry);

  const Config& config_;
  RandomSource& random_;

  // Lookups done once: the config does not change while the generator lives.
  std::array<const ArgumentConfig*, kDesyncArgs.size()> desyncEntries_{};
  std::array<int64_t, kDesyncArgs.size()> desyncWeights_{};
  int64_t desyncWeightSum_ = 0;
  std::array<const ArgumentConfig*, kOptionalArgs.size()> optionalEntries_{};  // nullptr when missing
  const ArgumentValueConfig* udpFake_ = nullptr;                               // set only when its weight is positive
  std::vector<WeightedModifier> modifiers_;
  std::vector<int64_t> modifierWeights_;
  int64_t modifierWeightSum_ = 0;
};

StrategyGenerator newStrategyGenerator(const Config& config, RandomSource& random = processRandom());

}  // namespace quorlix::generator
