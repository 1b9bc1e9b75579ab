#pragma once
// The peers of the HTTP/3 tests, started once per test program: caddy with a
// good and with a wrong-name certificate from the tests' own CA (the first
// caddy also serves the large certificate on its second site), the stand-in
// proxy (counting relayed datagrams), a stand-in that drops every datagram,
// one that refuses UDP ASSOCIATE, and dante.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "socks5/dialer.hpp"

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

// One HTTP/3 client through the proxy at proxyAddr, with its own Dialer.
struct HTTP3Client {
  std::unique_ptr<socks5::Dialer> dialer;
  std::unique_ptr<Transport> transport;
  HTTP3Client() = default;
  HTTP3Client(HTTP3Client&&) = default;
  ~HTTP3Client();
};
Result<HTTP3Client> newHTTP3Client(const std::string& proxyAddr, const TLSConfig& tls = testTLS(),
                                   std::chrono::seconds connectionTimeout = std::chrono::seconds(5));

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
