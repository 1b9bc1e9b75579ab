#include "workspace/config_text_rule.hpp"

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"

namespace quorlix::workspace {

namespace {

// The text in single quotes, every character that is neither printable nor
// a blank escaped as quoteText does, so that the message stays on one line
// and shows the tab or line feed that was refused.
std::string quotedValue(std::string_view text) {
  std::string out = "'";
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    const std::string_view piece = text.substr(0, decoded.width);
    const bool invalid = decoded.width == 1 && decoded.rune == kReplacementRune;
    if (!invalid && (decoded.rune == ' ' || isPrintableRune(decoded.rune))) {
      out.append(piece);
    } else {
      const std::string quoted = quoteText(piece);
      out.append(quoted, 1, quoted.size() - 2);
    }
    text.remove_prefix(decoded.width);
  }
  out.push_back('\'');
  return out;
}

}  // namespace

Error checkConfigText(std::string_view text) {
  if (holdsSpaceOrControl(text)) return detail(ErrSpaceInValue, quotedValue(text));
  return {};
}

}  // namespace quorlix::workspace
