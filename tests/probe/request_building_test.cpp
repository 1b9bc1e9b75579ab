#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "probe/header.hpp"
#include "probe/http_request.hpp"

namespace quorlix::probe {
namespace {

TEST(HeaderNames, AreCanonicalUnlessTheyHoldAForbiddenCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"DNT", "Dnt"},   {"sec-gpc", "Sec-Gpc"},   {"sEC-fETCH-dEST", "Sec-Fetch-Dest"},
      {"x-1a", "X-1a"}, {"bad name", "bad name"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(canonicalHeaderKey(in), out) << in;
}

TEST(BaseURL, KeepsSchemeHostAndPortOnly) {
  EXPECT_EQ(getBaseURL("https://user:pw@example.com:8443/a/b?q=1#f").value(), "https://example.com:8443");
  EXPECT_EQ(getBaseURL("http://example.com/").value(), "http://example.com");
  EXPECT_FALSE(getBaseURL("https://exa mple.com/").has_value());
}

TEST(HeaderSets, FollowTheMethodTable) {
  const std::string base = "https://example.com:8443";
  const Header get = getHeadersForMethod("GET", base);
  EXPECT_EQ(get, getHeadersForMethod("HEAD", base));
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

  const Header post = getHeadersForMethod("POST", base + "/");
  EXPECT_EQ(headerGet(post, "Origin"), base);
  EXPECT_EQ(headerGet(post, "Sec-Fetch-Mode"), "cors");
  EXPECT_EQ(headerGet(post, "Sec-Fetch-Site"), "same-origin");
  EXPECT_FALSE(post.contains("Sec-Fetch-User"));
  EXPECT_FALSE(post.contains("Priority"));

  const Header options = getHeadersForMethod("OPTIONS", base);
  EXPECT_EQ(headerGet(options, "Accept"), "*/*");
  EXPECT_EQ(headerGet(options, "Sec-Fetch-Dest"), "empty");
  EXPECT_EQ(headerGet(options, "Origin"), base);
  EXPECT_EQ(options.size(), 11u);

  EXPECT_TRUE(getHeadersForMethod("PUT", base).empty());
  EXPECT_TRUE(getHeadersForMethod("get", base).empty());
}

TEST(RequestCreation, PostCarriesHelloAndOthersNoBody) {
  auto post = createHTTPRequest("POST", "https://example.com/x", "https://example.com");
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->body, "HELLO");
  EXPECT_EQ(headerGet(post->headers, "Content-Type"), "text/plain");
  EXPECT_EQ(headerGet(post->headers, "Content-Length"), "5");
  for (const char* method : {"GET", "HEAD", "OPTIONS"}) {
    auto req = createHTTPRequest(method, "https://example.com/x", "https://example.com");
    ASSERT_TRUE(req.has_value());
    EXPECT_FALSE(req->body.has_value());
    EXPECT_FALSE(req->headers.contains("Content-Length"));
  }
}

TEST(RequestCreation, RefusesAMethodThatIsNotAToken) {
  auto req = createHTTPRequest("GE T", "https://example.com/", "https://example.com");
  ASSERT_FALSE(req.has_value());
  EXPECT_EQ(req.error().message(), "request creation failed: net/http: invalid method \"GE T\"");
}

}  // namespace
}  // namespace quorlix::probe
