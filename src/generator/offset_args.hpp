/*
 * Decides which options are followed by a position: generateArgument and generateAddon ask
 * isOffsetArg before drawing one, so a name added here changes the drawn lines.
 */
#pragma once
// Names whose option takes a position (offset[:repeats:skip][+flag]).
#include <algorithm>
#include <array>
#include <string_view>

namespace quorlix::generator {

inline constexpr std::array<std::string_view, 7> kOffsetArgs = {"split",  "disorder", "oob",        "disoob",
                                                                "tlsrec", "fake",     "fake-offset"};

inline bool isOffsetArg(std::string_view name) { return std::ranges::find(kOffsetArgs, name) != kOffsetArgs.end(); }

}  // namespace quorlix::generator
