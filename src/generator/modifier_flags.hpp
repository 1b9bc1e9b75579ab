#pragma once
// The flag text each modifier name appends to a position.
#include <array>
#include <string_view>
#include <utility>

namespace quorlix::generator {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModifierFlags = {{
    {"no_flag", ""},
    {"n", "+n"},
    {"nm", "+nm"},
    {"ne", "+ne"},
    {"s", "+s"},
    {"sm", "+sm"},
    {"se", "+se"},
    {"h", "+h"},
    {"hm", "+hm"},
    {"he", "+he"},
}};

// The flag of a modifier name; a name not in the table has none.
inline std::string_view modifierFlag(std::string_view name) {
  for (const auto& [modifier, flag] : kModifierFlags)
    if (modifier == name) return flag;
  return {};
}

}  // namespace quorlix::generator
