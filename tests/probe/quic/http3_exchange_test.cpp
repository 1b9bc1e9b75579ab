// The HTTP/3 exchange against caddy through the stand-in's and dante's UDP relays.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/echo_servers.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "http3_test_peers.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/probe_outcome.hpp"
#include "probe_peers.hpp"

namespace quorlix::probe::test {
namespace {

using namespace std::chrono_literals;

Request requestFor(const std::string& method, const std::string& url) { return requestTo(methodOf(method), url); }

// What one exchange left behind: the error, empty on success, and the sink that recorded the
// response head and counted the body bytes.
struct Exchange {
  Error err;
  RecordingSink sink;
};

// Makes no checks itself, so that tests which expect an error can use it too.
Exchange roundTrip(int proxyPort, const Request& req) {
  Exchange out;
  out.err = http3Through(proxyPort, req, out.sink);
  return out;
}

struct MethodCase {
  const char* method;
  std::int64_t body;  // bytes of "hello" the response carries
};

class HTTP3Methods : public ::testing::TestWithParam<std::tuple<MethodCase, bool>> {};

TEST_P(HTTP3Methods, SucceedWithStatus200AndVersion30ThroughEitherRelay) {
  QX_REQUIRE_HTTP3_PEERS();
  auto [c, viaDante] = GetParam();
  auto& peers = http3Peers();
  const int proxy = viaDante ? peers.dante->port() : peers.standin->port();
  // The query tags the request with its method, so that its line can be found again in the log
  // that all tests share.
  std::string url = peers.caddy->url("/hello?probe=" + std::string(c.method));
  Exchange x = roundTrip(proxy, requestFor(c.method, url));
  ASSERT_FALSE(x.err) << x.err.message();
  // Stops here if no head was recorded, because the next lines dereference it.
  ASSERT_TRUE(x.sink.head);
  EXPECT_EQ(x.sink.head->statusCode, 200);
  EXPECT_EQ(x.sink.head->proto, "HTTP/3.0");
  EXPECT_EQ(x.sink.bodyBytes, c.body);

  // What the server saw: the method, HTTP/3, no Connection field, POST's body length.
  auto log = peers.caddy->accessLog();
  // Searches backwards for the newest match, because the same method runs through both relays and
  // leaves a line with the same tag each time.
  auto line = std::find_if(log.rbegin(), log.rend(), [&](const std::string& l) {
    return l.find("probe=" + std::string(c.method)) != std::string::npos;
  });
  ASSERT_NE(line, log.rend());
  EXPECT_NE(line->find(R"("method":")" + std::string(c.method) + "\""), std::string::npos) << *line;
  EXPECT_NE(line->find(R"("proto":"HTTP/3.0")"), std::string::npos) << *line;
  EXPECT_NE(line->find(R"("Sec-Gpc":["1"])"), std::string::npos) << *line;
  // Looks through the whole line, so the word may not turn up anywhere in the entry, not just
  // among the request's header names.
  EXPECT_EQ(line->find("Connection"), std::string::npos) << *line;
}

TEST(HTTP3Exchange, PostCarriesItsBody) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  Exchange x = roundTrip(peers.standin->port(), requestFor("POST", peers.caddy->url("/echo")));
  ASSERT_FALSE(x.err) << x.err.message();
  EXPECT_EQ(x.sink.bodyBytes, 5);  // "HELLO" echoed back
}

// Four methods times two relays make eight tests, with names such as GET_dante and HEAD_standin.
// HEAD expects no body bytes, since its response carries none.
INSTANTIATE_TEST_SUITE_P(AllMethods, HTTP3Methods,
                         ::testing::Combine(::testing::Values(MethodCase{"GET", 5}, MethodCase{"POST", 5},
                                                              MethodCase{"HEAD", 0}, MethodCase{"OPTIONS", 5}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).method) +
                                  (std::get<1>(info.param) ? "_dante" : "_standin");
                         });

TEST(HTTP3Exchange, PassesOtherStatusesRedirectsAndLargeBodiesOn) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  Exchange missing = roundTrip(peers.standin->port(), requestFor("GET", peers.caddy->url("/missing")));
  ASSERT_FALSE(missing.err) << missing.err.message();
  EXPECT_EQ(missing.sink.head->statusCode, 404);
  EXPECT_EQ(missing.sink.bodyBytes, 9);

  Exchange redirect = roundTrip(peers.standin->port(), requestFor("GET", peers.caddy->url("/redirect")));
  ASSERT_FALSE(redirect.err) << redirect.err.message();
  EXPECT_EQ(redirect.sink.head->statusCode, 302);
  // At this level the header arrives as the server sent it, still relative; the probe outcome in
  // the nginx tests holds an absolute address instead.
  EXPECT_EQ(headerGet(redirect.sink.head->headers, "Location"), "/landing");

  // A body well past the initial flow-control windows arrives whole.
  Exchange big = roundTrip(peers.standin->port(), requestFor("GET", peers.caddy->url("/big")));
  ASSERT_FALSE(big.err) << big.err.message();
  EXPECT_EQ(big.sink.bodyBytes, static_cast<std::int64_t>(quorlix::test::CaddyServer::kBigSize));
  // The length the server announced and the bytes counted above must agree on the same size.
  EXPECT_EQ(headerGet(big.sink.head->headers, "Content-Length"), std::to_string(quorlix::test::CaddyServer::kBigSize));
}

TEST(HTTP3Exchange, TheWholeBodyComesThroughTheRelay) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  // The relay's counters run on across tests, so only the difference between two readings belongs
  // to this exchange.
  const auto before = relayCounts();
  Exchange x = roundTrip(peers.standin->port(), requestFor("GET", peers.caddy->url("/big")));
  ASSERT_FALSE(x.err) << x.err.message();
  ASSERT_EQ(x.sink.bodyBytes, static_cast<std::int64_t>(quorlix::test::CaddyServer::kBigSize));
  // Datagrams carry at most 1442 bytes of QUIC: the relay passed at least
  // that many to the client, and the client's went out through it.
  const auto after = relayCounts();
  // The division rounds down, which keeps this a true lower bound: a body of 14420 bytes would
  // need at least 10 datagrams. Fewer would mean that part of the body took another way than the
  // relay.
  EXPECT_GE(after.second - before.second, quorlix::test::CaddyServer::kBigSize / 1442);
  EXPECT_GT(after.first - before.first, 0u);
}

TEST(HTTP3Exchange, RefusesPlainHTTPTargetsWhenSent) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  // Building the request for an http URL works; the refusal comes from the exchange, and its
  // message names the scheme.
  Exchange x = roundTrip(peers.standin->port(),
                         requestFor("GET", "http://127.0.0.1:" + std::to_string(peers.caddy->port()) + "/hello"));
  ASSERT_TRUE(x.err);
  EXPECT_EQ(x.err.message(), "http3: unsupported protocol scheme: http");
}

// A QUIC server that speaks no version we do: every long-header packet is
// answered with a Version Negotiation packet offering only a reserved version.
std::vector<std::uint8_t> versionNegotiation(std::span<const std::uint8_t> initial) {
  // Long header: flags, version (4), DCID length and DCID, SCID length and SCID.
  if (initial.size() < 7 || (initial[0] & 0x80) == 0) return {};
  // Each length is read only after a size check covers it. With an 8-byte DCID the packet needs at
  // least 15 bytes: the SCID length then sits at index 14 and the SCID itself starts at index 15.
  const std::size_t dcidLength = initial[5];
  if (initial.size() < 7 + dcidLength) return {};
  const auto dcid = initial.subspan(6, dcidLength);
  const std::size_t scidLength = initial[6 + dcidLength];
  if (initial.size() < 7 + dcidLength + scidLength) return {};
  const auto scid = initial.subspan(7 + dcidLength, scidLength);
  // The answer swaps the connection IDs and lists 0x?a?a?a?a versions only.
  std::vector<std::uint8_t> answer = {0x80, 0, 0, 0, 0, static_cast<std::uint8_t>(scid.size())};
  // The client's source ID goes first, as the destination of the answer; a client drops a Version
  // Negotiation packet whose IDs do not mirror its own. With an 8-byte DCID and a 4-byte SCID the
  // answer is 23 bytes long.
  answer.insert(answer.end(), scid.begin(), scid.end());
  answer.push_back(static_cast<std::uint8_t>(dcid.size()));
  answer.insert(answer.end(), dcid.begin(), dcid.end());
  answer.insert(answer.end(), {0x1a, 0x2a, 0x3a, 0x4a});
  return answer;
}

TEST(HTTP3Exchange, AServerWithoutACommonVersionFailsNamingTheCallThatSawIt) {
  QX_REQUIRE_HTTP3_PEERS();
  quorlix::test::UdpReplyServer server(versionNegotiation);
  auto start = Clock::now();
  Exchange x = roundTrip(http3Peers().standin->port(),
                         requestFor("GET", "https://127.0.0.1:" + std::to_string(server.port()) + "/hello"));
  EXPECT_EQ(x.err.message(), "ngtcp2_conn_read_pkt: the server supports no QUIC version in common");
  // The end must not be classed as a time-out either, since an answer did arrive.
  EXPECT_FALSE(is(x.err, ErrTimeout));
  EXPECT_LT(Clock::now() - start, 3s);  // the answer ends it, not a time-out
}

TEST(HTTP3Exchange, ARefusedUDPAssociateEndsTheProbeBeforeItsExchange) {
  QX_REQUIRE_HTTP3_PEERS();
  // Goes through runProbe and not the bare exchange, because the association is made during client
  // set-up. The expected text lists those steps from the outside in, down to the proxy's reply.
  const ProbeOutcome r = runProbe(Context(),
                                  probeTo(http3Peers().caddy->url("/hello"), HTTPMethod::Get, HTTPVersion::HTTP3,
                                          TLSVersion::TLS13, loopbackProxy(http3Peers().noUdpStandin->port())),
                                  defaultSettings());
  EXPECT_EQ(quorlix::test::failureText(r),
            "client init: HTTP client init failed: create QUIC transport: dial packet context: UDP associate: command "
            "not supported");
}

TEST(HTTP3Exchange, SilentRelayEndsInAHandshakeTimeoutAfterTheConnectionTimeout) {
  QX_REQUIRE_HTTP3_PEERS();
  RecordingSink sink;
  auto start = Clock::now();
  // Two limits are in play: 30 seconds for the whole context and 2 seconds for the connection.
  // They lie far apart so that the elapsed time tells which one ended the exchange.
  Error err = http3Through(http3Peers().droppingStandin->port(), requestFor("GET", http3Peers().caddy->url("/hello")),
                           sink, Context().withTimeout(30s), 2s);
  auto took = Clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_TRUE(is(err, ErrTimeout)) << err.message();
  EXPECT_EQ(err.message(), "timeout: handshake did not complete in time");
  EXPECT_EQ(classOf(err), FailureClass::Timeout);
  // The lower bound shows that the exchange did wait out its 2 seconds; the upper one rules out
  // the 30-second limit.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 3s);
}

TEST(HTTP3Exchange, ASlowHandshakeThatKeepsReceivingOutlastsTheConnectionTimeout) {
  QX_REQUIRE_HTTP3_PEERS();
  // The relay passes the server's datagrams one every 500 ms, and the large
  // certificate needs several of them: no silence reaches the 1-second
  // limit, though the handshake as a whole takes longer.
  RecordingSink sink;
  auto start = Clock::now();
  // This site is the one with the large certificate, which spreads the server's handshake over
  // several datagrams.
  const std::string url = "https://localhost:" + std::to_string(http3Peers().caddy->sitePort(1)) + "/hello";
  Error err =
      http3Through(http3Peers().pacedStandin->port(), requestFor("GET", url), sink, Context().withTimeout(30s), 1s);
  auto took = Clock::now() - start;
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(sink.head);
  EXPECT_EQ(sink.head->statusCode, 200);
  // Not a figure but the case itself: the exchange outlasted the limit.
  EXPECT_GT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// The exchange hangs in the handshake (the relay drops everything) until the
// run is cancelled from another thread after a while.
TEST(HTTP3Exchange, CancellationEndsTheExchangeAtOnce) {
  QX_REQUIRE_HTTP3_PEERS();
  Context ctx;
  RecordingSink sink;
  Clock::time_point cancelledAt;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(300ms);
    // Has to be stored before cancel(): the exchange may return as soon as the cancellation is
    // seen, and the main thread then reads this time without joining first.
    cancelledAt = Clock::now();
    ctx.cancel();
  });
  Error err = http3Through(http3Peers().droppingStandin->port(), requestFor("GET", http3Peers().caddy->url("/hello")),
                           sink, ctx);
  const auto reaction = Clock::now() - cancelledAt;
  EXPECT_TRUE(is(err, ErrContextCanceled)) << err.message();
  EXPECT_LT(reaction, 100ms);
}

TEST(HTTP3Exchange, ARelayThatGoesAwayEndsTheExchange) {
  QX_REQUIRE_HTTP3_PEERS();
  // This test kills its relay, so it starts one of its own; killing a shared one would break the
  // tests that run after it.
  auto relay = quorlix::test::StandinProxy::start({"--test-drop-udp"});
  ASSERT_TRUE(relay);
  // Declared after the relay, so it is destroyed and joined first, and the relay is still there
  // when the thread stops it.
  std::jthread killer([&] {
    std::this_thread::sleep_for(300ms);
    // SIGKILL leaves the relay no chance to say goodbye; the kernel closes its TCP control
    // connection, and that is what the exchange has to notice.
    relay->process().stop(SIGKILL);
  });
  RecordingSink sink;
  auto start = Clock::now();
  Error err = http3Through(relay->port(), requestFor("GET", http3Peers().caddy->url("/hello")), sink,
                           Context().withTimeout(30s));
  // The relay drops all UDP from the start, so silence alone would look like a slow handshake; the
  // words show that the lost association was recognised instead.
  EXPECT_EQ(err.message(), "quic: SOCKS5 UDP association closed by the proxy");
  // Measured from the start, so the 300 ms before the kill are included.
  EXPECT_LT(Clock::now() - start, 3s);
}

}  // namespace
}  // namespace quorlix::probe::test
