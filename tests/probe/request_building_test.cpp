/*
 * Checks how a request is put together before anything is sent: the spelling of header names, the
 * set of headers each method gets, and the finished request with its body. The later tests read
 * headers by their canonical names, so a change in spelling shows up in them as well.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "fixtures/support/targets.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/http_request.hpp"

namespace quorlix::probe {
namespace {

TEST(HeaderNames, AreCanonicalUnlessTheyHoldAForbiddenCharacter) {
  // Only the first letter and those after a hyphen become capitals, so "x-1a" keeps its small "a".
  // A space is not allowed in a name, and such a name comes back untouched.
  const std::pair<const char*, const char*> cases[] = {
      {"DNT", "Dnt"},   {"sec-gpc", "Sec-Gpc"},   {"sEC-fETCH-dEST", "Sec-Fetch-Dest"},
      {"x-1a", "X-1a"}, {"bad name", "bad name"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(canonicalHeaderKey(in), out) << in;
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
  // The names are compared in the order the header set yields them, so a new header belongs at its
  // place in this list, not at the end.
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "Accept-Language", "Connection", "Dnt",
                                             "Priority", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                             "Sec-Fetch-User", "Sec-Gpc", "User-Agent"}));
  EXPECT_EQ(headerGet(get, "Sec-Fetch-User"), "?1");
  EXPECT_EQ(headerGet(get, "Priority"), "u=0, i");

  const Header post = getHeadersForMethod(HTTPMethod::Post, base);
  EXPECT_EQ(headerGet(post, "Origin"), base);
  EXPECT_EQ(headerGet(post, "Sec-Fetch-Mode"), "cors");
  // A POST is presented as a page's own fetch and not as a navigation, which is why the two
  // headers below must be absent.
  EXPECT_EQ(headerGet(post, "Sec-Fetch-Site"), "same-origin");
  EXPECT_FALSE(post.contains("Sec-Fetch-User"));
  EXPECT_FALSE(post.contains("Priority"));

  const Header options = getHeadersForMethod(HTTPMethod::Options, base);
  EXPECT_EQ(headerGet(options, "Accept"), "*/*");
  EXPECT_EQ(headerGet(options, "Sec-Fetch-Dest"), "empty");
  EXPECT_EQ(headerGet(options, "Origin"), base);
  // The size catches an added or lost header that the lines above don't name.
  EXPECT_EQ(options.size(), 11u);
}

TEST(RequestCreation, PostCarriesHelloAndOthersNoBody) {
  const auto target = quorlix::test::sharedTargetOf("https://example.com/x");
  const Request post = createHTTPRequest(HTTPMethod::Post, target);
  EXPECT_EQ(post.body, "HELLO");
  EXPECT_EQ(headerGet(post.headers, "Content-Type"), "text/plain");
  // The length of "HELLO"; body and header have to change together.
  EXPECT_EQ(headerGet(post.headers, "Content-Length"), "5");
  for (const HTTPMethod method : {HTTPMethod::Get, HTTPMethod::Head, HTTPMethod::Options}) {
    const Request req = createHTTPRequest(method, target);
    EXPECT_EQ(req.method, method);
    EXPECT_EQ(req.target, target);
    // The body must be absent, not merely empty, and even a Content-Length of 0 would fail.
    EXPECT_FALSE(req.body.has_value());
    EXPECT_FALSE(req.headers.contains("Content-Length"));
  }
}

}  // namespace
}  // namespace quorlix::probe
