/*
 * Decides from a strategy line's text alone whether a proxy copy may be started for it. The line
 * is split into tokens once, and the checks run over them in a fixed order; the first that finds
 * something supplies the message, so a line with several faults reports just one.
 */
#include "engine/strategy_refusal.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/quote.hpp"
#include "core/text.hpp"
#include "engine/proxy_args.hpp"
#include "engine/proxy_options.hpp"
#include "engine/proxy_process_options.hpp"

namespace quorlix::engine {
namespace {

// The first control character of the text; nullopt when it holds none.
std::optional<char32_t> firstControlRune(std::string_view text) {
  while (!text.empty()) {
    // Whole code points are tested, not bytes: in UTF-8 the bytes 0x80 to 0x9F also occur inside
    // ordinary letters, which a byte test would refuse.
    const DecodedRune decoded = decodeRune(text);
    if (isControlRune(decoded.rune)) return decoded.rune;
    // The loop ends only if the width is at least 1 for non-empty text.
    text.remove_prefix(decoded.width);
  }
  return std::nullopt;
}

}  // namespace

std::optional<IgnoredWord> findIgnoredWord(std::span<const std::string> tokens) {
  // Roles are read by token index below, so there must be one for each token.
  const std::vector<TokenRole> roles = readTokenRoles(tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Whichever kind comes first in the line wins, and the flag picks the wording in
    // strategyRefusal.
    if (roles[i] == TokenRole::Operand) return IgnoredWord{.word = tokens[i], .afterEndOfOptions = false};
    if (roles[i] == TokenRole::AfterEnd) return IgnoredWord{.word = tokens[i], .afterEndOfOptions = true};
  }
  return std::nullopt;
}

std::optional<std::string> findControlCharacterToken(std::span<const std::string> tokens) {
  const auto it =
      std::ranges::find_if(tokens, [](const std::string& token) { return firstControlRune(token).has_value(); });
  if (it == tokens.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> strategyRefusal(std::string_view strategy) {
  const std::vector<std::string> tokens = splitStrategyTokens(strategy);
  if (const auto token = findControlCharacterToken(tokens)) {
    // The second search cannot come back empty, as the token was chosen by the same test. The code
    // is padded to four hex digits, so a bell character (7) prints as U+0007.
    return fmt::format("ciadpi not started: the strategy's word {} holds the control character U+{:04X}",
                       quoteText(*token), static_cast<std::uint32_t>(*firstControlRune(*token)));
  }
  // The copy's listen address, port and process stay ours.
  if (const auto use = findProcessOption(tokens)) return processOptionMessage(*use);
  if (const auto ignored = findIgnoredWord(tokens)) {
    if (ignored->afterEndOfOptions) {
      return fmt::format(
          "ciadpi not started: the strategy's words after \"--\" ({} first) are not options of the proxy, "
          "which would ignore them",
          quoteText(ignored->word));
    }
    return fmt::format(
        "ciadpi not started: the strategy's word {} is not an option of the proxy, which would ignore it",
        quoteText(ignored->word));
  }
  return std::nullopt;
}

}  // namespace quorlix::engine
