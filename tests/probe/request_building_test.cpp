#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/http_request.hpp"
#include "probe/probe.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {
namespace {

TEST(HeaderNames, AreCanonicalUnlessTheyHoldAForbiddenCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"DNT", "Dnt"},   {"sec-gpc", "Sec-Gpc"},   {"sEC-fETCH-dEST", "Sec-Fetch-Dest"},
      {"x-1a", "X-1a"}, {"bad name", "bad name"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(canonicalHeaderKey(in), out) << in;
}

// The target is parsed once; the origin and the request path come from it.
TEST(ProbeTargets, KeepOriginAndPathOfTheURL) {
  auto target = makeProbeTarget("https://user:pw@example.com:8443/a/b?q=1#f");
  ASSERT_TRUE(target->address.has_value());
  EXPECT_EQ(target->url, "https://user:pw@example.com:8443/a/b?q=1#f");
  EXPECT_EQ(target->address->origin(), "https://example.com:8443");
  EXPECT_EQ(target->address->path, "/a/b?q=1");
  auto bare = makeProbeTarget("http://example.com");
  ASSERT_TRUE(bare->address.has_value());
  EXPECT_EQ(bare->address->origin(), "http://example.com");
  EXPECT_EQ(bare->address->path, "/");
  auto unusable = makeProbeTarget("https://exa mple.com/");
  EXPECT_FALSE(unusable->address.has_value());
  EXPECT_EQ(unusable->url, "https://exa mple.com/");
}

// A Unicode host goes to the proxy, the Host field and the certificate check
// in its ASCII form; the report keeps the target as it was written.
TEST(ProbeTargets, UnicodeHostTravelsInItsASCIIForm) {
  auto target = makeProbeTarget(
      "http://B\xC3\xBC"
      "cher.example:8080/p?q=1");
  ASSERT_TRUE(target->address.has_value()) << target->address.error().message();
  EXPECT_EQ(target->url,
            "http://B\xC3\xBC"
            "cher.example:8080/p?q=1");
  EXPECT_EQ(target->address->host, "xn--bcher-kva.example");
  EXPECT_EQ(target->address->hostField, "xn--bcher-kva.example:8080");
  EXPECT_EQ(target->address->destination, socks5::Addr(socks5::DomainAddr{"xn--bcher-kva.example", 8080}));
  EXPECT_EQ(target->address->url, "http://xn--bcher-kva.example:8080/p?q=1");
  // An ASCII target's URL is handed on exactly as written.
  auto ascii = makeProbeTarget("HTTP://Example.com/a");
  ASSERT_TRUE(ascii->address.has_value());
  EXPECT_EQ(ascii->address->url, "HTTP://Example.com/a");
}

TEST(HeaderSets, FollowTheMethodTable) {
  const std::string base = "https://example.com:8443";
  const Header get = getHeadersForMethod(HTTPMethod::Get, base);
  EXPECT_EQ(get, getHeadersForMethod(HTTPMethod::Head, base));
  std::vector<std::string> names;
  for (const auto& [name, values] : get) {
    names.push_back(name);
    EXPECT_EQ(values.size(), 1u) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "Accept-Language", "Connection", "Dnt",
                                             "Priority", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                             "Sec-Fetch-User", "Sec-Gpc", "User-Agent"}));
  EXPECT_EQ(headerGet(get, "Sec-Fetch-User"), "?1");
  EXPECT_EQ(headerGet(get, "Priority"), "u=0, i");

  const Header post = getHeadersForMethod(HTTPMethod::Post, base);
  EXPECT_EQ(headerGet(post, "Origin"), base);
  EXPECT_EQ(headerGet(post, "Sec-Fetch-Mode"), "cors");
  EXPECT_EQ(headerGet(post, "Sec-Fetch-Site"), "same-origin");
  EXPECT_FALSE(post.contains("Sec-Fetch-User"));
  EXPECT_FALSE(post.contains("Priority"));

  const Header options = getHeadersForMethod(HTTPMethod::Options, base);
  EXPECT_EQ(headerGet(options, "Accept"), "*/*");
  EXPECT_EQ(headerGet(options, "Sec-Fetch-Dest"), "empty");
  EXPECT_EQ(headerGet(options, "Origin"), base);
  EXPECT_EQ(options.size(), 11u);
}

TEST(RequestCreation, PostCarriesHelloAndOthersNoBody) {
  const auto target = makeProbeTarget("https://example.com/x");
  const Request post = createHTTPRequest(HTTPMethod::Post, target);
  EXPECT_EQ(post.body, "HELLO");
  EXPECT_EQ(headerGet(post.headers, "Content-Type"), "text/plain");
  EXPECT_EQ(headerGet(post.headers, "Content-Length"), "5");
  for (const HTTPMethod method : {HTTPMethod::Get, HTTPMethod::Head, HTTPMethod::Options}) {
    const Request req = createHTTPRequest(method, target);
    EXPECT_EQ(req.method, method);
    EXPECT_EQ(req.target, target);
    EXPECT_FALSE(req.body.has_value());
    EXPECT_FALSE(req.headers.contains("Content-Length"));
  }
}

}  // namespace
}  // namespace quorlix::probe
