#include "core/target_url.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace quorlix {
namespace {

// The one rule for a target, from the flag or from a targets line: what a
// probe could not be sent to is refused with the reason.
TEST(ParseTargetURL, RefusesWhatNoProbeCanReach) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/", ""},
      {"HTTP://Example.com:8080/a%20b?q=1#f", ""},
      {"http://[::1]:443/", ""},
      {"http://[::1]/", ""},
      {"https://localhost:/", ""},  // an empty port is the scheme's default
      {"https://localhost:65535/", ""},
      {"https://", "invalid URL format"},
      {"https://?q", "invalid URL format"},
      {"mailto:x@y", "invalid URL format"},
      {"http://a:b", R"(parse "http://a:b": invalid port ":b" after host)"},
      {"https://localhost:99999/", R"(port "99999" out of range 1-65535)"},
      {"https://localhost:0/", R"(port "0" out of range 1-65535)"},
      {"http://[::1]:65536", R"(port "65536" out of range 1-65535)"},
      {"https://localhost:99999999999999999999/", R"(port "99999999999999999999" out of range 1-65535)"},
      {"https://x/a b c", R"(blank in URL "https://x/a b c")"},
      {"https://x/?q=a b", R"(blank in URL "https://x/?q=a b")"},
      {"https://x y/", R"(parse "https://x y/": invalid character " " in host name)"},
      {"https://x/\t", R"(parse "https://x/\t": net/url: invalid control character in URL)"},
      // A Unicode name must have an ASCII form (IDNA 2008).
      {"http://b\xC3\xBC"
       "cher.example:8080/",
       ""},
      {"http://\xE2\x98\x83.example/",
       "host \"\xE2\x98\x83.example\": cannot convert the host name to ASCII: "
       "string contains a disallowed character"},
  };
  for (const auto& [url, reason] : cases) {
    SCOPED_TRACE(url);
    const Result<TargetURL> target = parseTargetURL(url);
    EXPECT_EQ(target ? "" : target.error().message(), reason);
  }
}

// What no probe could be sent to is refused when the target is loaded, not
// met by every probe of the run.
TEST(ParseTargetURL, RefusesAHostWithNoFormOnTheWire) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://a!b/", R"(host "a!b": invalid character "!" in host name)"},
      {"http://a%25b/", R"(host "a%25b": invalid character "%" in host name)"},
      {"http://[zz]/", R"(host "[zz]": invalid IPv6 address)"},
      {"http://[::1][::2]/", R"(host "[::1][::2]": invalid IPv6 address)"},
      {"http://:80", "invalid URL format"},
      {"http://a@b@c/", R"(parse "http://a@b@c/": net/url: invalid userinfo)"},
      {"http://x/#\t", R"(parse "http://x/#\t": net/url: invalid control character in URL)"},
      {"http://%E2%98%83.example/",
       "host \"%E2%98%83.example\": cannot convert the host name to ASCII: string contains a disallowed character"},
  };
  for (const auto& [url, reason] : cases) {
    SCOPED_TRACE(url);
    const Result<TargetURL> target = parseTargetURL(url);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().message(), reason);
  }
}

// The target is parsed once; the origin and the request path come from it.
TEST(ParseTargetURL, KeepsOriginAndPathOfTheURL) {
  const Result<TargetURL> target = parseTargetURL("https://user:pw@example.com:8443/a/b?q=1#f");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->url, "https://user:pw@example.com:8443/a/b?q=1#f");
  EXPECT_EQ(target->origin(), "https://example.com:8443");
  EXPECT_EQ(target->path, "/a/b?q=1");
  const Result<TargetURL> bare = parseTargetURL("http://example.com");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->origin(), "http://example.com");
  EXPECT_EQ(bare->path, "/");
  EXPECT_EQ(bare->port, 80);
}

// A Unicode host goes to the proxy, the Host field and the certificate check
// in its ASCII form; the report keeps the target as it was written.
TEST(ParseTargetURL, UnicodeHostTravelsInItsASCIIForm) {
  const Result<TargetURL> target = parseTargetURL(
      "http://B\xC3\xBC"
      "cher.example:8080/p?q=1");
  ASSERT_TRUE(target.has_value()) << target.error().message();
  EXPECT_EQ(target->url,
            "http://B\xC3\xBC"
            "cher.example:8080/p?q=1");
  EXPECT_EQ(target->host, "xn--bcher-kva.example");
  EXPECT_EQ(target->hostField, "xn--bcher-kva.example:8080");
  EXPECT_EQ(target->port, 8080);
  EXPECT_FALSE(target->isIPLiteral);
  EXPECT_EQ(target->requestURL, "http://xn--bcher-kva.example:8080/p?q=1");
  // An ASCII target's URL is handed on exactly as written.
  const Result<TargetURL> ascii = parseTargetURL("HTTP://Example.com/a");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(ascii->requestURL, "HTTP://Example.com/a");
}

// The parts on the wire are the ones curl reads from the same text: escapes
// in the name decoded, IP addresses in their usual form, the port as a
// number, the path without dot segments and an empty query.
TEST(ParseTargetURL, GivesThePartsCurlReadsFromTheText) {
  struct Case {
    const char* url;
    const char* requestURL;
    const char* hostField;
    const char* path;
    std::uint16_t port;
    bool isIPLiteral;
  };
  const Case cases[] = {
      {"https://u@x:080/a/./b/../c?", "https://u@x:080/a/./b/../c?", "x:80", "/a/c", 80, false},
      {"http://b%C3%BCcher.example/x/..", "http://xn--bcher-kva.example/x/..", "xn--bcher-kva.example", "/", 80, false},
      {"http://127.1:8080/?q", "http://127.1:8080/?q", "127.0.0.1:8080", "/?q", 8080, true},
      {"https://[0:0::1]/", "https://[0:0::1]/", "[::1]", "/", 443, true},
      {"https://[fe80::1%25en0]:8443/", "https://[fe80::1%25en0]:8443/", "[fe80::1]:8443", "/", 8443, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Result<TargetURL> target = parseTargetURL(c.url);
    ASSERT_TRUE(target.has_value()) << target.error().message();
    EXPECT_EQ(target->requestURL, c.requestURL);
    EXPECT_EQ(target->hostField, c.hostField);
    EXPECT_EQ(target->path, c.path);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->isIPLiteral, c.isIPLiteral);
  }
}

}  // namespace
}  // namespace quorlix
