/*
 * Turns hand-built responses into probe outcomes and compares them with literal texts, so a
 * changed word in an error message fails here. Most cases go through processResponse, which weighs
 * the received byte count against Content-Length and works out the redirect. The redirect
 * resolver, the counter that decides when to stop reading a body and the status line parser are
 * also driven directly. All input is built in memory, and the tests share just a few constants and
 * one builder.
 */
#include "probe/response.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "probe/curl/response_head_parser.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {
namespace {

constexpr ProbeKind kGet2Auto{HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::Auto};
constexpr ProbeKind kGet11Tls13{HTTPMethod::Get, HTTPVersion::HTTP11, TLSVersion::TLS13};
// Has a directory, a last segment and a query, so a relative Location shows which parts it
// replaces: "next?x=1" keeps /dir/ but drops both "page" and "q=1".
const std::string kPage = "https://example.com/dir/page?q=1";

// The protocol is fixed at HTTP/1.1 whatever kind the probe asks for, which lets a test see that
// the outcome's version comes from the response and not from the request.
Response response(int status, Header headers, std::int64_t received = 0, Error readError = {}) {
  Response r;
  r.statusCode = status;
  r.proto = "HTTP/1.1";
  r.headers = std::move(headers);
  r.body.received = received;
  r.body.readError = std::move(readError);
  return r;
}

TEST(ResponseEvaluation, BodyVerdicts) {
  const Error reset = Error::plain("connection reset by peer");
  struct Case {
    const char* contentLength;  // nullptr: none
    std::int64_t received;
    Error readError;
    const char* error;
  };
  // The order of the verdicts matters when a length mismatch and a read error meet. With 4 of 10
  // bytes the read error alone is told, with 8 of 5 the excess comes first and the read error is
  // appended, and with exactly 5 of 5 it becomes a post-length error. Without a length every count
  // passes. A leading "+" is accepted, a leading blank is not.
  const Case cases[] = {
      {"5", 5, {}, ""},
      {"0", 0, {}, ""},
      {"+5", 5, {}, ""},
      {nullptr, 123456, {}, ""},
      {nullptr, 10, reset, "body read error: connection reset by peer"},
      {"10", 4, {}, "incomplete body: expected 10, got 4"},
      {"10", 4, reset, "body read error: connection reset by peer"},
      {"5", 8, {}, "body too long: expected 5, got 8"},
      {"5", 8, reset, "body too long: expected 5, got 8; read error: connection reset by peer"},
      {"5", 5, reset, "post-length read error: connection reset by peer"},
      {"abc", 0, {}, "invalid Content-Length"},
      {"-1", 0, {}, "invalid Content-Length"},
      {" 5", 5, {}, "invalid Content-Length"},
  };
  for (const Case& c : cases) {
    Header h;
    if (c.contentLength) h["Content-Length"] = {c.contentLength};
    ProbeOutcome r = processResponse(response(200, h, c.received, c.readError), kGet2Auto, "u");
    EXPECT_EQ(quorlix::test::failureText(r), c.error)
        << (c.contentLength ? c.contentLength : "none") << " " << c.received;
    // A failed body verdict must not lose the status: it stays 200 in the failing cases too.
    EXPECT_EQ(r.statusCode(), 200);
  }
}

TEST(ResponseEvaluation, FieldsStatusAndRedirects) {
  // 99 lies below the usual status range and must come through unchanged.
  ProbeOutcome r = processResponse(response(99, {}), kGet2Auto, "https://x/");
  EXPECT_EQ(r, (ProbeOutcome{.kind = kGet2Auto,
                             .url = "https://x/",
                             .result = Ok{.status = 99, .version = "HTTP/1.1", .redirect = std::nullopt}}));

  using quorlix::test::redirectOf;
  EXPECT_EQ(redirectOf(processResponse(response(302, {{"Location", {"next?x=1"}}}), kGet11Tls13, kPage)),
            "https://example.com/dir/next?x=1");
  EXPECT_EQ(redirectOf(processResponse(response(301, {{"Location", {"/top"}}}), kGet11Tls13, kPage)),
            "https://example.com/top");
  EXPECT_EQ(redirectOf(processResponse(response(301, {}), kGet11Tls13, kPage)), "");
  // redirectOf gives "" when there is no redirect, so this looks at the optional itself: it must
  // be unset, not hold an empty string.
  EXPECT_FALSE(processResponse(response(301, {}), kGet11Tls13, kPage).ok()->redirect);
  // A Location on a 200 is ignored; the status has to be a redirect too.
  EXPECT_EQ(redirectOf(processResponse(response(200, {{"Location", {"/top"}}}), kGet11Tls13, kPage)), "");
}

TEST(ResponseEvaluation, RedirectKeepsTheTargetAsWrittenResolvedAgainstTheRequestURL) {
  struct Case {
    const char* location;
    const char* redirect;
  };
  // The reference resolution examples of RFC 3986, then what a server may send.
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://Other.COM", "https://Other.COM"},
      {"HTTPS://Other.COM:8443?x", "https://Other.COM:8443?x"},
      {"%zz", ""},
      {"/a\tb", ""},
      {"1a:b", ""},
  };
  // An empty result means the target was refused: a broken escape, a control character, or "1a:b",
  // whose colon follows something that cannot be a scheme because it starts with a digit.
  // "../../../g" climbs past the root, and the surplus ".." is dropped. In absolute targets only
  // the scheme is lowercased; the host keeps its case and no slash is added.
  for (const auto& c : cases) {
    EXPECT_EQ(resolveRedirect("http://a/b/c/d;p?q", c.location), c.redirect) << c.location;
  }
}

TEST(ResponseEvaluation, HeadBodiesAreNeverJudged) {
  // No bytes were received against an announced 1000; for a GET that would be an incomplete body.
  ProbeOutcome r = processResponse(response(200, {{"Content-Length", {"1000"}}}),
                                   {HTTPMethod::Head, HTTPVersion::HTTP11, TLSVersion::TLS13}, "u");
  EXPECT_EQ(quorlix::test::failureText(r), "");
}

TEST(BodyCounter, StopsAtTheLengthOnlyWhereHTTP11WouldWaitForClose) {
  const std::uint8_t five[5] = {};
  BodyCounter h1(HTTPMethod::Get);
  EXPECT_EQ(h1.onHead({200, "HTTP/1.1", {{"Content-Length", {"5"}}}}), BodyAction::Continue);
  // The fifth byte reaches the announced length, so reading ends here and does not wait for the
  // peer to close.
  EXPECT_EQ(h1.onBody(five), BodyAction::Stop);

  // Same method, length and bytes as above; only the protocol in the head differs, and that alone
  // turns Stop into Continue.
  BodyCounter h2(HTTPMethod::Get);
  EXPECT_EQ(h2.onHead({200, "HTTP/2.0", {{"Content-Length", {"5"}}}}), BodyAction::Continue);
  EXPECT_EQ(h2.onBody(five), BodyAction::Continue);

  // An unusable length and a HEAD request both stop at the head, before any body byte.
  BodyCounter invalid(HTTPMethod::Get);
  EXPECT_EQ(invalid.onHead({200, "HTTP/1.1", {{"Content-Length", {"abc"}}}}), BodyAction::Stop);
  BodyCounter head(HTTPMethod::Head);
  EXPECT_EQ(head.onHead({200, "HTTP/1.1", {{"Content-Length", {"1000"}}}}), BodyAction::Stop);
}

// A status line is "HTTP/x" and a three-digit code; anything else there is a
// malformed head, never a response with a made-up status.
TEST(ResponseHeadParser, TakesOnlyAThreeDigitStatus) {
  struct Case {
    const char* statusLine;
    int status;           // of the finished head
    const char* refusal;  // the error instead, or nullptr
  };
  // "-12" and "+20" are three characters wide and would pass a plain integer parse, so they prove
  // that each character must be a digit. "099" has three digits and gives 99. The refusal quotes
  // the line without its line ending.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200, nullptr},
      {"HTTP/2 404\r\n", 404, nullptr},
      {"HTTP/1.1 099 Odd\r\n", 99, nullptr},
      {"HTTP/1.1 -12\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1 -12")"},
      {"HTTP/1.1 -200 OK\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1 -200 OK")"},
      {"HTTP/1.1 +20 OK\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1 +20 OK")"},
      {"HTTP/1.1 20\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1 20")"},
      {"HTTP/1.1 2000\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1 2000")"},
      {"HTTP/1.1 abc\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1 abc")"},
      {"HTTP/1.1\r\n", 0, R"(malformed HTTP response: status line "HTTP/1.1")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusLine);
    ResponseHeadParser parser;
    Result<bool> first = parser.feed(c.statusLine);
    if (c.refusal) {
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error().message(), c.refusal);
      continue;
    }
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_FALSE(*first);
    // The fallback of true makes an error fail this check just as a head that ends too early
    // would.
    EXPECT_FALSE(parser.feed("Content-Length: 0\r\n").value_or(true));
    Result<bool> end = parser.feed("\r\n");
    ASSERT_TRUE(end && *end);
    EXPECT_EQ(parser.head().statusCode, c.status);
  }
}

}  // namespace
}  // namespace quorlix::probe
