// Probes through the stand-in proxy and through dante to a real nginx.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "probe_peers.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {
namespace {

// The parameter of the suite: which proxy a test goes through. The name ends up in the test's
// name, so it may hold only letters, digits and underscores.
struct Via {
  const char* name;
  bool dante;
};

// Runs each test once per proxy. SetUp notes how long nginx's access log is, probe() makes one
// request, and lastLogLine() waits for the log to grow past that length and moves the mark on. A
// test that reads the log should therefore call lastLogLine() once after each probe.
class ProbeThroughProxy : public ::testing::TestWithParam<Via> {
 protected:
  // Dereferences the shared peers, which is sound because SetUp skips the test when they did not
  // start.
  socks5::IPEndpoint proxyEndpoint() const {
    return loopbackProxy(GetParam().dante ? peers().dante->port() : peers().standin->port());
  }
  ProbeOutcome probe(const std::string& url, const std::string& method, const std::string& httpVersion,
                     const std::string& tlsVersion, ProbeSettings settings = defaultSettings()) {
    // Each call builds its own executor, so no executor is shared between the probes of one test.
    const socks5::IPEndpoint proxy = proxyEndpoint();
    DefaultRequestExecutor executor(settings);
    return executor.execute(
        Context(), probeTo(url, methodOf(method), httpVersionOf(httpVersion), tlsVersionOf(tlsVersion), proxy));
  }
  // The access-log line of the request just made to port. nginx writes it
  // after the response has gone out, so it may lag the probe a little.
  std::string lastLogLine(int port) {
    // The blank after the port belongs to the match: without it, port 808 would also match the
    // lines of port 8080.
    const std::string prefix = std::to_string(port) + " ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      auto lines = peers().nginx->accessLog();
      // Ends the wait when the log has grown, or after two seconds at the latest. On a time-out
      // the search below still runs over the lines that are there, and the result is empty when
      // none belongs to the port.
      if (lines.size() > seenLines_ || std::chrono::steady_clock::now() > until) {
        // Moves the mark, so that the next call waits for a line newer than these.
        seenLines_ = lines.size();
        // Searches from the end, so the newest line of the port wins over those of earlier probes.
        auto it =
            std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& l) { return l.starts_with(prefix); });
        return it == lines.rend() ? std::string() : *it;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void SetUp() override {
    QX_REQUIRE_PEERS();
    // The one nginx serves every test of the program, so its log already holds lines of earlier
    // tests; starting from zero would end the first wait at once.
    seenLines_ = peers().nginx->accessLog().size();
  }

 private:
  std::size_t seenLines_ = 0;
};

TEST_P(ProbeThroughProxy, EveryMethodAndVersionPairReachesNginxAsAsked) {
  // The first two fields are what the probe asks for. The third is what the probe reports about
  // the answer, and the last two are what nginx logged, so both ends of the connection are
  // checked.
  struct Pair {
    const char* http;
    const char* tls;
    const char* responseVersion;
    const char* sslProtocol;
    const char* serverProtocol;
  };
  // The automatic TLS setting is expected to settle on 1.3. Its mixed spelling here, like "get"
  // among the methods, also exercises the lookup in any letter case.
  const Pair pairs[] = {
      {"1.1", "1.2", "HTTP/1.1", "TLSv1.2", "HTTP/1.1"},  {"1.1", "1.3", "HTTP/1.1", "TLSv1.3", "HTTP/1.1"},
      {"1.1", "auto", "HTTP/1.1", "TLSv1.3", "HTTP/1.1"}, {"2", "1.2", "HTTP/2.0", "TLSv1.2", "HTTP/2.0"},
      {"2", "1.3", "HTTP/2.0", "TLSv1.3", "HTTP/2.0"},    {"2", "AUTO", "HTTP/2.0", "TLSv1.3", "HTTP/2.0"},
  };
  const int port = peers().nginx->tlsPort();
  for (const char* method : {"get", "POST", "HEAD", "OPTIONS"}) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(std::string(method) + " " + p.http + " " + p.tls);
      const std::string url = httpsURL(port, "/hello");
      ProbeOutcome r = probe(url, method, p.http, p.tls);
      // The log shows the method in capitals, whatever spelling the test passed in.
      std::string upper(method);
      std::ranges::transform(upper, upper.begin(), ::toupper);
      EXPECT_EQ(quorlix::test::failureText(r), "");
      EXPECT_EQ(r.statusCode(), 200);
      EXPECT_EQ(r.kind, (ProbeKind{methodOf(method), httpVersionOf(p.http), tlsVersionOf(p.tls)}));
      EXPECT_EQ(r.url, url);
      EXPECT_EQ(quorlix::test::answeredVersion(r), p.responseVersion);
      // For a POST over HTTP/1.1 and TLS 1.2 to port 8443 this gives "8443 TLSv1.2 HTTP/1.1 POST
      // /hello 200 5"; the other methods end in a dash.
      const std::string expectedLog = std::to_string(port) + " " + p.sslProtocol + " " + p.serverProtocol + " " +
                                      upper + " /hello 200 " + (upper == "POST" ? "5" : "-");
      EXPECT_EQ(lastLogLine(port), expectedLog);
    }
  }
}

TEST_P(ProbeThroughProxy, HTTP2FallsBackToHTTP11WhereTheServerOffersNoH2) {
  const int port = peers().nginx->tlsWithoutH2Port();
  ProbeOutcome r = probe(httpsURL(port, "/hello"), "GET", "2", "1.3");
  EXPECT_EQ(quorlix::test::failureText(r), "");
  EXPECT_EQ(quorlix::test::answeredVersion(r), "HTTP/1.1");
  // Only the HTTP version falls back; the TLS version stays the one asked for.
  EXPECT_EQ(lastLogLine(port), std::to_string(port) + " TLSv1.3 HTTP/1.1 GET /hello 200 -");
}

TEST_P(ProbeThroughProxy, PlainHTTPTargetsGoInTheClearForEveryTLSVersion) {
  const int port = peers().nginx->plainPort();
  for (const char* http : {"1.1", "2"}) {
    for (const char* tls : {"1.2", "1.3", "auto"}) {
      SCOPED_TRACE(std::string(http) + " " + tls);
      ProbeOutcome r = probe(httpURL(port, "/hello"), "GET", http, tls);
      EXPECT_EQ(quorlix::test::failureText(r), "");
      EXPECT_EQ(quorlix::test::answeredVersion(r), "HTTP/1.1");
      // The kind keeps what was asked for, even where HTTP/2 was requested and HTTP/1.1 answered.
      EXPECT_EQ(r.kind, (ProbeKind{HTTPMethod::Get, httpVersionOf(http), tlsVersionOf(tls)}));
      // The dash in the second column stands where a TLS connection would show its protocol.
      EXPECT_EQ(lastLogLine(port), std::to_string(port) + " - HTTP/1.1 GET /hello 200 -");
    }
  }
}

TEST_P(ProbeThroughProxy, RedirectIsReportedAbsoluteAndNotFollowed) {
  const int port = peers().nginx->tlsPort();
  for (const char* http : {"1.1", "2"}) {
    ProbeOutcome r = probe(httpsURL(port, "/redirect"), "GET", http, "auto");
    EXPECT_EQ(quorlix::test::failureText(r), "");
    EXPECT_EQ(r.statusCode(), 302);
    EXPECT_EQ(quorlix::test::redirectOf(r), httpsURL(port, "/landing"));
    // A followed redirect would leave a later line for /landing on the same port, and that is the
    // line the search from the end would find.
    EXPECT_EQ(lastLogLine(port).find("/landing"), std::string::npos) << "the redirect was followed";
  }
}

TEST_P(ProbeThroughProxy, NotFoundAndChunkedBodiesSucceed) {
  const int port = peers().nginx->tlsPort();
  for (const char* http : {"1.1", "2"}) {
    ProbeOutcome missing = probe(httpsURL(port, "/nothing-here"), "GET", http, "1.3");
    EXPECT_EQ(missing.statusCode(), 404);
    // A 404 is a complete answer, so the probe reports the status and no failure.
    EXPECT_EQ(quorlix::test::failureText(missing), "");
    ProbeOutcome chunked = probe(httpsURL(port, "/chunked"), "GET", http, "1.3");
    EXPECT_EQ(chunked.statusCode(), 200);
    EXPECT_EQ(quorlix::test::failureText(chunked), "");
  }
}

TEST_P(ProbeThroughProxy, IPLiteralTargetsWork) {
  // The third argument replaces the default host, localhost, so the URL names the server by its
  // address.
  ProbeOutcome r = probe(httpsURL(peers().nginx->tlsPort(), "/hello", "127.0.0.1"), "GET", "2", "auto");
  EXPECT_EQ(quorlix::test::failureText(r), "");
  EXPECT_EQ(quorlix::test::answeredVersion(r), "HTTP/2.0");
}

// The generator turns each parameter into a name suffix, so a test shows up as
// Proxies/ProbeThroughProxy.IPLiteralTargetsWork/dante.
INSTANTIATE_TEST_SUITE_P(Proxies, ProbeThroughProxy, ::testing::Values(Via{"standin", false}, Via{"dante", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlix::probe::test
