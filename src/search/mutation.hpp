#pragma once
// The changes the search breeds a line with, each one that matters to the
// proxy: a cut moved, anchored elsewhere, of another kind, added, removed or
// made into a ladder, and the fake and out-of-band values changed where they
// act. Values stay inside the bounds below, which reach past the
// generator's configured ranges on purpose: a site may need a cut further in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/random_source.hpp"
#include "workspace/config.hpp"

namespace quorlix::search {

inline constexpr long kMinOffset = -8;
inline constexpr long kMaxOffset = 64;
inline constexpr long kMaxRepeats = 16;
inline constexpr long kMaxSkip = 16;
inline constexpr long kMaxOffsetMove = 8;
inline constexpr int kMinTTL = 1;
inline constexpr int kMaxTTL = 255;
// The proxy's TTL for fakes when a line sets none.
inline constexpr int kProxyFakeTTL = 8;

// What config.json offers the mutations.
struct MutationChoices {
  std::vector<std::string> kinds;  // desync kinds with a positive weight
  // Anchor flag and place pairs of the modifiers with a positive weight
  // ("" for none, "s", "se", "hm", ...).
  std::vector<std::string> anchors;
  std::vector<std::string> fakeSnis;
  std::vector<std::string> oobData;
};

MutationChoices mutationChoices(const workspace::Config& config);

// `line` changed by one mutation drawn from those that apply, in canonical
// form; nullopt when the drawn one changes nothing.
std::optional<std::string> mutateLine(std::string_view line, const MutationChoices& choices,
                                      generator::RandomSource& random);

}  // namespace quorlix::search
