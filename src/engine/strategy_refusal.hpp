#pragma once
// Strategy lines the proxy would not run as written. Such a line gets one
// failed result with the reason and no proxy copy: run as it is, it would
// test something other than its text, and a score under that text would
// mislead.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorlix::engine {

// A word of the line that the proxy's getopt_long passes over and the proxy
// never reads: neither an option nor an option's value ("split" in
// "split 1", "#" in "# comment"), or any word after "--".
struct IgnoredWord {
  std::string word;
  bool afterEndOfOptions = false;  // it follows "--"
};
std::optional<IgnoredWord> findIgnoredWord(std::span<const std::string> tokens);

// The first token that holds a control character (U+0000..U+001F,
// U+007F..U+009F) other than the white space that separates tokens. A NUL
// would cut the argument the proxy gets short.
std::optional<std::string> findControlCharacterToken(std::span<const std::string> tokens);

// Why the line is not run, in the words of its failed result ("ciadpi not
// started: ..."), or nullopt when it may run. A control character is looked
// for first, then an option about the copy's process (findProcessOption),
// then a word the proxy would ignore.
std::optional<std::string> strategyRefusal(std::string_view strategy);

}  // namespace quorlix::engine
