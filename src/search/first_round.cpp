/*
 * Pairs the kinds chosen by mutationChoices with the positively weighted modifiers, one line per
 * pair; no such modifier means no lines.
 */
#include "search/first_round.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>

#include "generator/modifier_flags.hpp"
#include "search/mutation.hpp"
#include "workspace/config.hpp"

namespace quorlix::search {

std::vector<std::string> spreadLines(const workspace::Config& config) {
  const MutationChoices choices = mutationChoices(config);
  std::vector<std::string> lines;
  for (const std::string& kind : choices.kinds) {
    for (const auto& [name, modifier] : config.generator.modifiers) {
      if (modifier.weight < 1) continue;
      // Division truncates toward zero: 0 to 5 gives 2, -5 to 0 gives -2.
      const long middle = (static_cast<long>(modifier.minOffset) + modifier.maxOffset) / 2;
      lines.push_back(fmt::format("--{} {}{}", kind, middle, generator::modifierFlag(name)));
    }
  }
  return lines;
}

}  // namespace quorlix::search
