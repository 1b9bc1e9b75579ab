// Body verdicts and send failures against a scripted HTTP/1.1 server,
// reached through the stand-in proxy.
#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "fixtures/support/faulty_http_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_outcome.hpp"
#include "probe_peers.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {
namespace {

using quorlix::test::FaultyHttpServer;
using quorlix::test::HttpScript;

// One row of the table: what the server plays, the method sent, and the status and error the probe
// must report.
struct VerdictCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and it must be unique within the suite.
  const char* name;
  HttpScript script;
  const char* method;
  // Three digits as text; 000 stands for no response, which the executor reports as the number 0.
  const char* status;
  // The whole error, or its beginning when prefixOnly.
  const char* error;
  // Set for read errors, where only the beginning of the text is fixed and the rest is left open.
  bool prefixOnly = false;
};

class FaultyServerVerdicts : public ::testing::TestWithParam<VerdictCase> {
 protected:
  // Placed in SetUp because GoogleTest does not run the test body after a skip or a fatal failure
  // here, so the body can use peers() without checking.
  void SetUp() override { QX_REQUIRE_PEERS(); }
};

// In seconds. Short, because the scripts that never finish use up the whole of it.
constexpr std::int64_t kTimeout = 2;

// Plays one script, probes it once over HTTP/1.1 through the proxy, and checks status, error text
// and duration. The timing check matters for the endless body and the silent server, which would
// otherwise hold the probe for good.
TEST_P(FaultyServerVerdicts, GivesTheVerdictWithinItsTimeout) {
  const VerdictCase& c = GetParam();
  FaultyHttpServer server(c.script);
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  ProbeSettings settings = defaultSettings();
  settings.timeout = std::chrono::seconds(kTimeout);
  DefaultRequestExecutor executor(settings);

  // Steady clock, so that a change of the system time during the probe cannot distort the
  // duration.
  const auto start = std::chrono::steady_clock::now();
  ProbeOutcome r = executor.execute(
      Context(), probeTo(server.url("/x"), methodOf(c.method), HTTPVersion::HTTP11, TLSVersion::Auto, proxy));
  const auto took = std::chrono::steady_clock::now() - start;

  // Pads to three digits, so status 0 becomes 000 and matches the table, while 404 stays as it is.
  EXPECT_EQ(fmt::format("{:03d}", r.statusCode()), c.status);
  if (c.prefixOnly) {
    EXPECT_TRUE(quorlix::test::failureText(r).starts_with(c.error)) << quorlix::test::failureText(r);
  } else {
    EXPECT_EQ(quorlix::test::failureText(r), c.error);
  }
  // One second of slack for setup and scheduling: with a timeout of 2 the probe must be back in
  // less than 3 seconds.
  EXPECT_LT(took, std::chrono::seconds(kTimeout + 1));
}

// A body fault keeps the status that had already arrived: the short body gives 200 together with
// its error, while NeverAnswers gives 000. A 404 with a sound body is no error. The HEAD row
// expects success although a length is announced and no body follows.
INSTANTIATE_TEST_SUITE_P(
    Scripts, FaultyServerVerdicts,
    ::testing::Values(
        VerdictCase{"ExactBodyOnAKeptOpenConnection", HttpScript::ExactBody, "GET", "200", ""},
        VerdictCase{"ChunkedBody", HttpScript::ChunkedBody, "GET", "200", ""},
        VerdictCase{"ShortBodyThenClose", HttpScript::ShortBodyThenClose, "GET", "200",
                    "incomplete body: expected 10, got 4"},
        VerdictCase{"LongerBody", HttpScript::LongerBody, "GET", "200", "body too long: expected 5, got 8"},
        VerdictCase{"ContentLengthAbc", HttpScript::ContentLengthAbc, "GET", "200", "invalid Content-Length"},
        VerdictCase{"ContentLengthMinusOne", HttpScript::ContentLengthMinus, "GET", "200", "invalid Content-Length"},
        VerdictCase{"EndlessBodyCutByTheTimeout", HttpScript::EndlessBody, "GET", "200", "body read error: ", true},
        VerdictCase{"NeverAnswers", HttpScript::NeverAnswers, "GET", "000", "Request timeout"},
        VerdictCase{"ResetInMidBody", HttpScript::ResetMidBody, "GET", "200", "body read error: ", true},
        VerdictCase{"HeadIgnoresContentLength", HttpScript::HeadWithLength, "HEAD", "200", ""},
        VerdictCase{"NotFoundIsAResponse", HttpScript::NotFound, "GET", "404", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// For tests that look at one exchange in detail, such as the bytes the server received, and not
// only at the verdict.
class FaultyServer : public ::testing::Test {
 protected:
  void SetUp() override { QX_REQUIRE_PEERS(); }
  // Builds a fresh executor with the default settings for each call, so no connection or state of
  // an earlier probe can influence the next.
  ProbeOutcome probe(FaultyHttpServer&, const std::string& url, const std::string& method) {
    const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
    return DefaultRequestExecutor(defaultSettings())
        .execute(Context(), probeTo(url, methodOf(method), HTTPVersion::HTTP11, TLSVersion::TLS13, proxy));
  }
};

// The directory of the request, /dir/, is kept, while its last segment and its query, start?q=1,
// give way to those of the Location.
TEST_F(FaultyServer, RelativeLocationIsResolvedAgainstTheRequestURL) {
  FaultyHttpServer server(HttpScript::RedirectRelative);
  ProbeOutcome r = probe(server, server.url("/dir/start?q=1"), "GET");
  EXPECT_EQ(quorlix::test::failureText(r), "");
  EXPECT_EQ(r.statusCode(), 302);
  EXPECT_EQ(quorlix::test::redirectOf(r), server.url("/dir/next/page?x=1"));
  // One accepted connection and the status 302 show that the redirect is reported and not
  // followed.
  EXPECT_EQ(server.accepted(), 1);
}

// Compares the request byte for byte, so a changed, missing or reordered header fails the test.
// The method is passed in lower case to check that it is still sent as GET.
TEST_F(FaultyServer, GetHeadCarriesHostUserAgentThenTheRestInByteOrder) {
  FaultyHttpServer server(HttpScript::ExactBody);
  const std::string url = server.url("/path?query=1");
  ASSERT_EQ(quorlix::test::failureText(probe(server, url, "get")), "");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // Host and User-Agent come first; from Accept to Sec-Gpc the names are sorted by their bytes.
  EXPECT_EQ(server.lastRequest(),
            "GET /path?query=1 HTTP/1.1\r\n"
            "Host: " +
                host +
                "\r\n"
                "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:140.0) Gecko/20100101 Firefox/140.0\r\n"
                "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                "Accept-Encoding: gzip, deflate, br\r\n"
                "Accept-Language: en-US,en;q=0.5\r\n"
                "Connection: keep-alive\r\n"
                "Dnt: 1\r\n"
                "Priority: u=0, i\r\n"
                "Sec-Fetch-Dest: document\r\n"
                "Sec-Fetch-Mode: navigate\r\n"
                "Sec-Fetch-Site: none\r\n"
                "Sec-Fetch-User: ?1\r\n"
                "Sec-Gpc: 1\r\n"
                "\r\n");
}

// The length 5 is that of HELLO and stands right after User-Agent, ahead of the sorted headers.
// Origin keeps scheme, host and port but drops /form?x=1. Unlike the GET head, this one has no
// Priority and no Sec-Fetch-User, and its fetch mode is cors.
TEST_F(FaultyServer, PostCarriesHelloWithItsLengthOnceAndOriginWithoutPath) {
  FaultyHttpServer server(HttpScript::ExactBody);
  ASSERT_EQ(quorlix::test::failureText(probe(server, server.url("/form?x=1"), "POST")), "");
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(server.lastRequest(),
            "POST /form?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:140.0) Gecko/20100101 Firefox/140.0\r\n"
                "Content-Length: 5\r\n"
                "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                "Accept-Encoding: gzip, deflate, br\r\n"
                "Accept-Language: en-US,en;q=0.5\r\n"
                "Connection: keep-alive\r\n"
                "Content-Type: text/plain\r\n"
                "Dnt: 1\r\n"
                "Origin: " +
                origin +
                "\r\n"
                "Sec-Fetch-Dest: document\r\n"
                "Sec-Fetch-Mode: cors\r\n"
                "Sec-Fetch-Site: same-origin\r\n"
                "Sec-Gpc: 1\r\n"
                "\r\n"
                "HELLO");
}

// A length header would announce a body the server then waits for, so neither method may send one,
// not even with the value 0.
TEST_F(FaultyServer, OptionsAndHeadCarryNoBodyAndNoLength) {
  for (const char* method : {"OPTIONS", "HEAD"}) {
    // The answer to HEAD announces a length but carries no body, so it needs a script of its own.
    // The comparison goes through std::string because comparing two char pointers would compare
    // addresses.
    FaultyHttpServer server(method == std::string("HEAD") ? HttpScript::HeadWithLength : HttpScript::ExactBody);
    ASSERT_EQ(quorlix::test::failureText(probe(server, server.url("/"), method)), "") << method;
    const std::string request = server.lastRequest();
    EXPECT_TRUE(request.starts_with(std::string(method) + " / HTTP/1.1\r\n")) << request;
    EXPECT_EQ(request.find("Content-Length"), std::string::npos) << request;
    // The blank line that closes the head must be the last thing sent, which shows that no body
    // follows.
    EXPECT_TRUE(request.ends_with("\r\n\r\n")) << request;
  }
}

}  // namespace
}  // namespace quorlix::probe::test
