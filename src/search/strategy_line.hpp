#pragma once
// A strategy line read the way the proxy's getopt_long reads it: a sequence
// of options under their long names, each with its value. Order is kept (the
// proxy applies options in order, and --auto starts a new group). Rendering
// the options gives the line's canonical form: long names, "--name value",
// numbers in decimal; two lines the proxy reads alike render alike.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::search {

struct LineOption {
  std::string name;  // the long name; for a word the proxy does not know, the word as written
  std::optional<std::string> value;
  bool known = true;

  friend bool operator==(const LineOption&, const LineOption&) = default;
};

std::vector<LineOption> parseLine(std::string_view line);
std::string renderLine(std::span<const LineOption> options);
std::string canonicalLine(std::string_view line);

// The options whose value is a cut position.
bool isDesyncOption(std::string_view name);  // split, disorder, oob, disoob, fake, tlsrec
bool takesPosition(std::string_view name);   // the desyncs and fake-offset

}  // namespace quorlix::search
