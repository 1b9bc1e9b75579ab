#include "http3_test_peers.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/standin.hpp"
#include "probe/http_client_config.hpp"
#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "probe_peers.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe::test {

HTTP3Peers& http3Peers() {
  // Destroyed at exit: the servers stop and their directories go.
  static HTTP3Peers shared;
  static const bool kStarted = [] {
    HTTP3Peers* p = &shared;
    p->certs = testCertificates(&p->whyNot);
    if (!p->certs) return false;
    p->relayCountFile = p->dir.path() / "relayed";
    p->standin = quorlix::test::StandinProxy::start({"--test-udp-count-file=" + p->relayCountFile.string()});
    p->droppingStandin = quorlix::test::StandinProxy::start({"--test-drop-udp"});
    p->noUdpStandin = quorlix::test::StandinProxy::start({"--test-no-udp"});
    p->pacedStandin = quorlix::test::StandinProxy::start({"--test-udp-pace-ms", "500"});
    p->dante = quorlix::test::Danted::start(&p->whyNot);
    if (!p->standin || !p->droppingStandin || !p->noUdpStandin || !p->pacedStandin || !p->dante) {
      p->whyNot = "proxies did not start: " + p->whyNot;
      return false;
    }
    p->wrongNameCaddy = quorlix::test::CaddyServer::start(p->certs->wrongName, &p->whyNot);
    if (p->wrongNameCaddy) p->caddy = quorlix::test::CaddyServer::start({p->certs->good, p->certs->large}, &p->whyNot);
    return true;
  }();
  (void)kStarted;
  return shared;
}

TLSConfig testTLS() {
  TLSConfig tls;
  tls.minVersion = tls.maxVersion = kTLS13;
  return tls;
}

// The tests that care about closing call close() themselves.
HTTP3Client::~HTTP3Client() {
  if (transport) (void)transport->close();
  if (dialer) (void)dialer->close();
}

Result<HTTP3Client> newHTTP3Client(const std::string& proxyAddr, const TLSConfig& tls,
                                   std::chrono::seconds connectionTimeout) {
  HTTP3Client client;
  client.dialer = socks5::newDialer(proxyAddr);
  client.dialer->connectionTimeout = connectionTimeout;
  HTTPClientConfig config;
  config.httpVersion = HTTPVersion::HTTP3;
  config.tlsVersion = TLSVersion::TLS13;
  config.timeout = std::chrono::seconds(10);
  config.connectionTimeout = connectionTimeout;
  auto transport = createHTTP3Client(config, tls, client.dialer.get());
  if (!transport) return fail(transport.error());
  client.transport = std::move(*transport);
  return client;
}

std::pair<std::uint64_t, std::uint64_t> relayCounts() {
  std::ifstream in(http3Peers().relayCountFile);
  std::uint64_t toTarget = 0, toClient = 0;
  in >> toTarget >> toClient;
  return {toTarget, toClient};
}

}  // namespace quorlix::probe::test
