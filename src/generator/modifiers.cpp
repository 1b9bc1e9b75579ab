// Position texts: an offset, optionally repeats and skips, and a flag.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/core.h>

#include "generator/modifier_flags.hpp"
#include "generator/strategy_generator.hpp"

namespace quorlix::generator {

std::string StrategyGenerator::getRandomModifier() {
  // walkWeights needs a sum of at least 1; the empty text makes the callers print the option
  // without a position.
  if (modifierWeightSum_ <= 0) return {};
  std::size_t picked = walkWeights(modifierWeights_, modifierWeightSum_);
  if (picked == modifiers_.size()) return {};
  return generateModifier(modifiers_[picked].name, *modifiers_[picked].entry);
}

std::string StrategyGenerator::generateModifier(std::string_view name, const ModifierConfig& entry) {
  int64_t offset = between(entry.minOffset, entry.maxOffset);
  std::string_view flag = modifierFlag(name);
  // Repeats and skips are drawn only when printed, so this setting also changes how many random
  // numbers a position uses. Offset 3 with +s gives 3+s here; with repeats 2 and skips 1 it gives
  // 3:2:1+s below.
  if (!config_.generator.main.offsetRepeatsSkip) return fmt::format("{}{}", offset, flag);
  int64_t repeats = between(entry.minRepeats, entry.maxRepeats);
  int64_t skips = between(entry.minSkips, entry.maxSkips);
  return fmt::format("{}:{}:{}{}", offset, repeats, skips, flag);
}

}  // namespace quorlix::generator
