#pragma once
// The one rule on the texts of config.json: a text becomes one token of a
// strategy line, so white space (a blank, a tab, a line feed, a no-break
// space, any Unicode white space) would split it or cut the line, and a
// control character has no place in it. Member and map names are names, not
// texts, and are not examined.
#include <string_view>

#include "core/error.hpp"

namespace quorlix::workspace {

inline const Error ErrSpaceInValue = Error::fixed("space_in_value");

// ErrSpaceInValue with the text in single quotes, its characters other than
// printable ones and the blank escaped ("space_in_value: 'a\tb'"); no error
// when the text keeps the rule.
Error checkConfigText(std::string_view text);

}  // namespace quorlix::workspace
