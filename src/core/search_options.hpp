#pragma once
// The search mode's own settings, typed once by the flag validation; the
// rest of a search's settings are the main mode's RunOptions.
#include <cstdint>
#include <optional>
#include <string>

namespace quorlix {

struct SearchOptions {
  std::string winnersFile;  // a bare name in strategies/
  std::int32_t budget = 500;
  std::int32_t winners = 5;
  std::optional<std::uint64_t> seed;  // none: draws differ from run to run

  friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

inline constexpr std::int32_t kMaxSearchNumber = 100000;

}  // namespace quorlix
