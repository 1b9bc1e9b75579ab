#include "core/request_prefix.hpp"

#include <gtest/gtest.h>

namespace quorlix {
namespace {

TEST(RequestPrefix, StripsTheLeadInOfAFailedRequest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(Get "https://a.example/": dial tcp: refused)", "dial tcp: refused"},
      {R"(POST "x": EOF)", "EOF"},
      {R"(head "": timeout)", "timeout"},
      {R"(Options "u": a "b": c)", R"(a "b": c)"},  // the shortest quoted text
      {R"(get "a": )", ""},
      {R"(PUT "u": x)", R"(PUT "u": x)"},         // other methods stay
      {R"(x Get "u": y)", R"(x Get "u": y)"},     // only at the start
      {R"(Get "u":x)", R"(Get "u":x)"},           // needs the blank after the colon
      {R"(Get  "u": x)", R"(Get  "u": x)"},       // exactly one blank
      {"Get \"a\nb\": x", "Get \"a\nb\": x"},     // the quoted text is on one line
      {"Get \"a\r\": x", "x"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(stripRequestPrefix(text), expected);
    // The compiled pattern agrees with the stripping on every case.
    std::smatch match;
    const bool matched = std::regex_search(text, match, requestPrefixPattern());
    EXPECT_EQ(matched, expected != text);
    if (matched) {
      EXPECT_EQ(match.suffix().str(), expected);
    }
  }
}

TEST(RequestPrefix, HandlesVeryLongTexts) {
  const std::string url(1 << 20, 'u');
  EXPECT_EQ(stripRequestPrefix("Get \"" + url + "\": refused"), "refused");
  const std::string unmatched = "Get \"" + url;
  EXPECT_EQ(stripRequestPrefix(unmatched), unmatched);
}

}  // namespace
}  // namespace quorlix
