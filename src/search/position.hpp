#pragma once
// A cut position as the proxy reads it: offset[:repeats[:skip]][+flags],
// where the flag is s (from the server name), h (from the Host field) or n
// (from the start), optionally followed by e (from the name's end), m (its
// middle), r (a random place in it) or s (also before an earlier cut).
#include <optional>
#include <string>
#include <string_view>

namespace quorlix::search {

struct Position {
  long offset = 0;
  long repeats = 1;  // cuts in the ladder; 1 is a single cut
  long skip = 0;     // bytes between the ladder's cuts
  char anchor = 0;   // 0, 's' or 'h'
  char place = 0;    // 0, 'e', 'm', 'r' or 's'

  // What the proxy makes of the text (strtol in any base, as it reads it);
  // nullopt where it refuses the text.
  static std::optional<Position> parse(std::string_view text);
  // The shortest text the proxy reads as the same position, numbers in decimal.
  std::string text() const;

  friend bool operator==(const Position&, const Position&) = default;
};

}  // namespace quorlix::search
