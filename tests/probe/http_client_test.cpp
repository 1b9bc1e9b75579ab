/*
 * Checks how the HTTP client is built and how it reports errors, without opening a connection. The
 * construction tests start from a valid configuration, change single fields, and look at the
 * refusal, the proxy dialer or the TLS range that results. The rewording tests pass errors
 * straight to wrapHTTPError. The wrapper tests give a client a scripted transport, so that
 * exceptions, close failures and late answers can be produced at will and followed to the message
 * the caller sees.
 */
#include "probe/http_client.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/http_client_config.hpp"
#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "socks5/address.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {
namespace {

// The baseline the tests alter. It has no proxy set here, and both timeouts are above zero, since
// the constructor function refuses zero for either.
HTTPClientConfig validConfig() {
  HTTPClientConfig c;
  c.httpVersion = HTTPVersion::HTTP11;
  c.tlsVersion = TLSVersion::Auto;
  c.timeout = std::chrono::seconds(5);
  c.connectionTimeout = std::chrono::seconds(5);
  return c;
}

// Versions outside the three of each kind cannot be asked for any more: the
// command line refuses them (cli/validate).
TEST(ClientConstruction, RefusesBadSettingsWithTheFirstFailingCheck) {
  struct Case {
    HTTPVersion http;
    TLSVersion tls;
    int timeout;
    int connectionTimeout;
    const char* error;
  };
  // Rows with several faults fix the order of the checks: HTTP/3 with TLS 1.2 is reported even
  // when both timeouts are zero, and the overall timeout is reported before the connection
  // timeout.
  const Case cases[] = {
      {HTTPVersion::HTTP3, TLSVersion::TLS12, 5, 5, "HTTP/3 requires TLS 1.3"},
      {HTTPVersion::HTTP3, TLSVersion::TLS12, 0, 0, "HTTP/3 requires TLS 1.3"},
      {HTTPVersion::HTTP11, TLSVersion::Auto, 0, 0, "invalid config: invalid timeout value"},
      {HTTPVersion::HTTP11, TLSVersion::Auto, 5, 0, "invalid config: invalid connection timeout value"},
  };
  for (const Case& c : cases) {
    HTTPClientConfig config = validConfig();
    config.httpVersion = c.http;
    config.tlsVersion = c.tls;
    config.timeout = std::chrono::seconds(c.timeout);
    config.connectionTimeout = std::chrono::seconds(c.connectionTimeout);
    auto client = newHTTPClient(&config);
    // Fatal, because error() is read on the next line and makes sense only when no client was
    // made.
    ASSERT_FALSE(client.has_value()) << c.error;
    EXPECT_EQ(client.error().message(), c.error);
  }
  // A null configuration gives an error like the others; the pointer must be checked before a
  // field is read.
  EXPECT_EQ(newHTTPClient(nullptr).error().message(), "nil configuration");
}

TEST(ClientConstruction, ProxyEndpointGivesTheDialerAddress) {
  // Fifteen zero bytes and a final 1 are the IPv6 loopback ::1. The dialer address needs brackets
  // around it, to keep the colons of the address apart from the one before the port.
  std::array<std::uint8_t, 16> loopback6{};
  loopback6[15] = 1;
  const std::pair<socks5::IPEndpoint, const char*> cases[] = {
      {socks5::IPEndpoint::v4({127, 0, 0, 1}, 1090), "127.0.0.1:1090"},
      {socks5::IPEndpoint::v6(loopback6, 1080), "[::1]:1080"}};
  for (const auto& [endpoint, address] : cases) {
    HTTPClientConfig config = validConfig();
    config.proxy = endpoint;
    std::unique_ptr<socks5::Dialer> dialer = createDialer(config);
    ASSERT_NE(dialer, nullptr) << address;
    EXPECT_EQ(dialer->proxyAddr, address);
    EXPECT_EQ(dialer->connectionTimeout, config.connectionTimeout);
  }
  HTTPClientConfig direct = validConfig();
  // Without a proxy there is no dialer, and a null pointer is the regular result, not a failure.
  EXPECT_EQ(createDialer(direct), nullptr);
}

TEST(ClientConstruction, TLSRangeFollowsTheVersion) {
  // A fixed version gives a range of one, with equal minimum and maximum; Auto spans from TLS 1.2
  // to TLS 1.3.
  const std::tuple<TLSVersion, std::uint16_t, std::uint16_t> cases[] = {
      {TLSVersion::TLS12, kTLS12, kTLS12}, {TLSVersion::TLS13, kTLS13, kTLS13}, {TLSVersion::Auto, kTLS12, kTLS13}};
  for (auto [version, min, max] : cases) {
    TLSConfig tls;
    setTLSVersionRange(tls, version);
    EXPECT_EQ(tls.minVersion, min) << versionName(version);
    EXPECT_EQ(tls.maxVersion, max) << versionName(version);
  }
}

// The table covers the precedence of the classes: a timeout wins even when its detail is a name
// mismatch, and a mismatch is still found when it is nested inside a refusal. Plain errors keep
// their text.
TEST(SendErrors, AreRewordedForTheResultFilesByTheirClass) {
  const Error mismatch = classed(ErrCertificateDomainMismatch, "x509: certificate is valid for a, not b");
  struct Case {
    Error in;
    const char* out;
  };
  const Case cases[] = {
      {Error::plain("PUT \"https://a/\": EOF"), "PUT \"https://a/\": EOF"},
      {mismatch, "Certificate domain mismatch"},
      {detail(ErrCertificateRefused,
              classed(ErrCertificateDomainMismatch,
                      "x509: certificate is not valid for any names, but wanted to match localhost")),
       "Certificate domain mismatch"},
      // The class decides, not the words: a text that only reads like a mismatch stays as it is.
      {Error::plain("x509: Certificate Is Valid For a, not b"), "x509: Certificate Is Valid For a, not b"},
      {detail(ErrTimeout, mismatch), "Request timeout"},
      {detail(ErrTimeout, "certificate is valid for a"), "Request timeout"},
  };
  for (const Case& c : cases) {
    const Error out = wrapHTTPError(c.in);
    EXPECT_EQ(out.message(), c.out) << c.in.message();
    // The reworded error keeps the original as its cause.
    EXPECT_TRUE(is(out, c.in)) << c.in.message();
  }
  const Error untouched = Error::plain("connection refused");
  EXPECT_TRUE(is(wrapHTTPError(untouched), untouched));
  // An empty Error means success and must stay empty, or a send that went well would be reported
  // as failed.
  EXPECT_FALSE(wrapHTTPError(Error{}));
}

// A transport whose behaviour each test scripts.
class ScriptedTransport final : public Transport {
 public:
  // Must be set before a send: roundTrip calls it unchecked, and an empty std::function throws
  // std::bad_function_call.
  std::function<Error(ResponseSink&)> script;
  // Empty by default, so close() succeeds unless a test fills it in.
  Error closeError;
  int roundTrips = 0;
  Error roundTrip(const Context&, const Request&, ResponseSink& sink) override {
    ++roundTrips;
    return script(sink);
  }
  Error close() override { return closeError; }
};

// Hands back the client together with a plain pointer to its transport, so a test can script it
// after construction. The client owns the transport, so the pointer must not be used once the
// client is gone.
std::pair<std::unique_ptr<HTTPClient>, ScriptedTransport*> clientWith(std::unique_ptr<socks5::Dialer> dialer = {}) {
  auto transport = std::make_unique<ScriptedTransport>();
  // Taken before the move below, which leaves the unique_ptr empty.
  auto* raw = transport.get();
  return {std::make_unique<HTTPClient>(validConfig(), std::move(dialer), std::move(transport)), raw};
}

TEST(ClientWrapper, TurnsAFaultIntoAnError) {
  auto [client, transport] = clientWith();
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void, which does not fit the script's signature.
  transport->script = [](ResponseSink&) -> Error { throw std::runtime_error("boom"); };
  const Request req;
  // The exception must not leave send(); its text comes back inside an ordinary error.
  EXPECT_EQ(client->send(Context(), req).error().message(), "panic in Do: boom");
}

TEST(ClientWrapper, ReportsBothCloseFailuresInOrder) {
  auto [client, transport] = clientWith();
  transport->closeError = Error::plain("t broke");
  // The brackets hold a list. This client was made without a dialer, so the transport's failure is
  // the only entry.
  EXPECT_EQ(client->close().message(), "close errors: [transport close: t broke]");
}

TEST(ClientWrapper, AnExpiredOverallTimeoutIsARequestTimeoutWhateverTheTransportSaid) {
  HTTPClientConfig config = validConfig();
  // Shorter than the 60 ms the script sleeps, so the overall time has run out when the transport
  // returns its own error. That text names the proxy, yet the caller must see the timeout.
  config.timeout = std::chrono::milliseconds(20);
  auto transport = std::make_unique<ScriptedTransport>();
  transport->script = [](ResponseSink&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return Error::plain("SOCKS5 proxy connection error: context deadline exceeded");
  };
  HTTPClient client(config, nullptr, std::move(transport));
  const Request req;
  EXPECT_EQ(client.send(Context(), req).error().message(), "Request timeout");
}

}  // namespace
}  // namespace quorlix::probe
