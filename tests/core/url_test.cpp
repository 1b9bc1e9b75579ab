/*
 * Checks parseURL from both sides: the scheme and host it takes from a URL it accepts, and the
 * exact message for one it refuses. Both tests run a table through the same call and trace the
 * URL, so a failure names its row.
 */
#include "core/url.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix {
namespace {

TEST(ParseURL, SplitsSchemeAndHost) {
  struct Case {
    std::string url, scheme, host;
  };
  // The scheme is put in lower case, but the host keeps its case, port and escapes and loses only
  // the user information. It ends at the first slash, question mark or hash. An empty host is no
  // error here, even with a port, and without "//" there is none.
  const std::vector<Case> cases = {
      {"http://example.com", "http", "example.com"},
      {"HTTPS://User:pw@Example.com:8443/p/a%20th?q=1#frag", "https", "Example.com:8443"},
      {"http://[::1]:80/", "http", "[::1]:80"},
      {"http://[fe80::1%25en0]:8080/", "http", "[fe80::1%25en0]:8080"},
      {"http://%C3%A9.example", "http", "%C3%A9.example"},
      {"http://:80", "http", ":80"},
      {"http://", "http", ""},
      {"http://?q", "http", ""},
      {"http://#f", "http", ""},
      {"http:///path", "http", ""},
      {"http://host?", "http", "host"},
      {"mailto:x@y", "mailto", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parsed = parseURL(c.url);
    // Stops the test at a refused URL, as the result below holds no parts to read then.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
  }
}

TEST(ParseURL, DescribesWhatIsWrong) {
  // An escaped space is refused in a host, while the table above accepts %C3%A9 there. A truncated
  // escape is quoted as far as it goes, such as "%2". "a:b/c" parses because a is a scheme, but a
  // scheme cannot start with a digit, so "1a:b" is read as a path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://a:b", R"(parse "http://a:b": invalid port ":b" after host)"},
      {"http://a:8o", R"(parse "http://a:8o": invalid port ":8o" after host)"},
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://[::1]x", R"(parse "http://[::1]x": invalid port "x" after host)"},
      {"http://%zz", R"(parse "http://%zz": invalid URL escape "%zz")"},
      {"http://a%", R"(parse "http://a%": invalid URL escape "%")"},
      {"http://a%2", R"(parse "http://a%2": invalid URL escape "%2")"},
      {"http://a%20b", R"(parse "http://a%20b": invalid URL escape "%20")"},
      {"http://a b", R"(parse "http://a b": invalid character " " in host name)"},
      {"http://a{b", R"(parse "http://a{b": invalid character "{" in host name)"},
      {"http://[fe80::1%25%2f]", R"(parse "http://[fe80::1%25%2f]": invalid URL escape "%2f")"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/#%zz", R"(parse "http://x/#%zz": invalid URL escape "%zz")"},  // whole text for the fragment
      {"http://x\x01", R"(parse "http://x\x01": net/url: invalid control character in URL)"},
      {"http://us er@x", R"(parse "http://us er@x": net/url: invalid userinfo)"},
      {"http://u%zz@x", R"(parse "http://u%zz@x": invalid URL escape "%zz")"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {
          "a:b/c",
          "",
      },
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
  };
  for (const auto& [url, message] : cases) {
    SCOPED_TRACE(url);
    const auto parsed = parseURL(url);
    // An empty message marks a URL that must parse.
    if (message.empty()) {
      EXPECT_TRUE(parsed.has_value());
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message(), message);
    }
  }
}

}  // namespace
}  // namespace quorlix
