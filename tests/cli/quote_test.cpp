#include "core/quote.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix::cli {
namespace {

TEST(QuoteText, EscapesWhatDoesNotPrint) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"abc 1", R"("abc 1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},  // é € print as they are
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},          // an emoji is a symbol
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                  // a real U+FFFD prints
      {"\xc2\xa0", R"("\u00a0")"},                           // no-break space
      {"\xc2\xad", R"("\u00ad")"},                           // soft hyphen (format)
      {"\xe2\x80\x8b", R"("\u200b")"},                       // zero-width space
      {"\xee\x80\x80", R"("\ue000")"},                       // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},               // private use, plane 15
      {"\xff", R"("\xff")"},                                 // invalid byte
      {"\xc0\x80", R"("\xc0\x80")"},                         // overlong NUL
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                 // encoded surrogate
      {"\xe2\x82", R"("\xe2\x82")"},                         // truncated sequence
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},         // beyond U+10FFFF
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quoteText(text), quoted) << quoted;
}

}  // namespace
}  // namespace quorlix::cli
