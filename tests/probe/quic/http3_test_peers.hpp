#pragma once
// The peers of the HTTP/3 tests, started once per test program: caddy with a
// good and with a wrong-name certificate from the tests' own CA (the first
// caddy also serves the large certificate on its second site), the stand-in
// proxy (counting relayed datagrams), a stand-in that drops every datagram,
// one that refuses UDP ASSOCIATE, and dante.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "probe/exchange.hpp"
#include "probe/tls_config.hpp"

namespace quorlix::probe::test {

struct HTTP3Peers {
  quorlix::test::TempDir dir;
  const quorlix::test::TestCertificates* certs = nullptr;
  std::unique_ptr<quorlix::test::CaddyServer> caddy;
  std::unique_ptr<quorlix::test::CaddyServer> wrongNameCaddy;
  std::unique_ptr<quorlix::test::StandinProxy> standin;
  std::unique_ptr<quorlix::test::StandinProxy> droppingStandin;
  std::unique_ptr<quorlix::test::StandinProxy> noUdpStandin;
  std::unique_ptr<quorlix::test::StandinProxy> pacedStandin;  // one datagram to the client every 500 ms
  std::unique_ptr<quorlix::test::Danted> dante;
  std::filesystem::path relayCountFile;
  std::string whyNot;
};

HTTP3Peers& http3Peers();
#define QX_REQUIRE_HTTP3_PEERS()                                                                                  \
  do {                                                                                                            \
    if (!::quorlix::probe::test::http3Peers().caddy) GTEST_SKIP() << ::quorlix::probe::test::http3Peers().whyNot; \
  } while (0)

// Verification on, trusting the tests' CA (the process's store).
TLSConfig testTLS();

// One HTTP/3 exchange of req through the SOCKS5 proxy on loopback at
// proxyPort: the association is made first (its error is returned as it is),
// then the exchange runs under ctx with connectionTimeout as its handshake's
// idle time-out.
Error http3Through(int proxyPort, const Request& req, ResponseSink& sink,
                   const Context& ctx = Context().withTimeout(std::chrono::seconds(10)),
                   std::chrono::seconds connectionTimeout = std::chrono::seconds(5), const TLSConfig& tls = testTLS());

// Keeps the head and counts the body.
class RecordingSink final : public ResponseSink {
 public:
  BodyAction onHead(const ResponseHead& head) override {
    this->head = head;
    return BodyAction::Continue;
  }
  BodyAction onBody(std::span<const std::uint8_t> data) override {
    bodyBytes += static_cast<std::int64_t>(data.size());
    return BodyAction::Continue;
  }
  std::optional<ResponseHead> head;
  std::int64_t bodyBytes = 0;
};

// The stand-in's relayed datagram counts: to the target, to the client.
std::pair<std::uint64_t, std::uint64_t> relayCounts();

}  // namespace quorlix::probe::test
