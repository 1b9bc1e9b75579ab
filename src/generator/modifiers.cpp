// Position texts: an offset, optionally repeats and skips, and a flag.
#include <fmt/format.h>

#include "generator/modifier_flags.hpp"
#include "generator/strategy_generator.hpp"

namespace quorlix::generator {

std::string StrategyGenerator::getRandomModifier() {
  const auto& modifiers = config_.Generator.Modifiers;
  int64_t sum = 0;
  for (const auto& [name, entry] : modifiers) sum += entry.Weight;
  if (sum <= 0) return {};
  auto r = static_cast<int64_t>(random_.uniformBelow(static_cast<uint64_t>(sum)));
  for (const auto& [name, entry] : modifiers) {
    r -= entry.Weight;
    if (r < 0) return generateModifier(name, entry);
  }
  return {};
}

std::string StrategyGenerator::generateModifier(std::string_view name, const ModifierConfig& entry) {
  int64_t offset = between(entry.MinOffset, entry.MaxOffset);
  std::string_view flag = modifierFlag(name);
  if (!config_.Generator.Main.OffsetRepeatsSkip) return fmt::format("{}{}", offset, flag);
  int64_t repeats = between(entry.MinRepeats, entry.MaxRepeats);
  int64_t skips = between(entry.MinSkips, entry.MaxSkips);
  return fmt::format("{}:{}:{}{}", offset, repeats, skips, flag);
}

}  // namespace quorlix::generator
