/*
 * Starts the servers the HTTP/3 tests share and runs single exchanges through them. The first call
 * of http3Peers makes the certificates, then the proxies, then the two caddies, and gives up at
 * the first stage that fails. The main caddy comes last, so a test that finds it set may use every
 * other peer.
 */
#include "http3_test_peers.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "core/context.hpp"
#include "core/error.hpp"
#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/standin.hpp"
#include "probe/exchange.hpp"
#include "probe/tls_config.hpp"
#include "probe_peers.hpp"
#include "socks5/association.hpp"

namespace quorlix::probe::test {

HTTP3Peers& http3Peers() {
  // Destroyed at exit: the servers stop and their directories go.
  static HTTP3Peers shared;
  // A static's initializer runs once, even with several threads calling, and returning false still
  // completes it: a failed start is not tried again in this process.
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
    // Skipped when the wrong-name server is missing, so a null caddy stands for either failure.
    if (p->wrongNameCaddy) p->caddy = quorlix::test::CaddyServer::start({p->certs->good, p->certs->large}, &p->whyNot);
    return true;
  }();
  (void)kStarted;
  return shared;
}

TLSConfig testTLS() {
  TLSConfig tls;
  // Equal bounds leave TLS 1.3 as the only choice, the version QUIC requires.
  tls.minVersion = tls.maxVersion = kTLS13;
  return tls;
}

Error http3Through(int proxyPort, const Request& req, ResponseSink& sink, const Context& ctx,
                   std::chrono::seconds connectionTimeout, const TLSConfig& tls) {
  // The association is a local that lives until the exchange has returned. Both steps get the full
  // connectionTimeout, one after the other.
  auto association = socks5::Association::open(ctx, loopbackProxy(proxyPort), connectionTimeout);
  if (!association) return association.error();
  return http3Exchange(ctx, *association, req, tls, connectionTimeout, sink);
}

std::pair<std::uint64_t, std::uint64_t> relayCounts() {
  std::ifstream in(http3Peers().relayCountFile);
  // Both counts stay 0 when the file cannot be read.
  std::uint64_t toTarget = 0, toClient = 0;
  in >> toTarget >> toClient;
  return {toTarget, toClient};
}

}  // namespace quorlix::probe::test
