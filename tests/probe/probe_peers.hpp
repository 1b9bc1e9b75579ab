#pragma once
// The real peers the probe tests run against, started once per test program:
// nginx with the tests' certificates, the stand-in proxy and dante.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "probe/exchange.hpp"
#include "probe/probe.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {

// The certificates of every test server of this program, made once. Their CA
// is the process's trust store: SSL_CERT_FILE names it from then on.
const quorlix::test::TestCertificates* testCertificates(std::string* whyNot = nullptr);

struct ProbePeers {
  std::unique_ptr<quorlix::test::NginxServer> nginx;
  std::unique_ptr<quorlix::test::StandinProxy> standin;
  std::unique_ptr<quorlix::test::Danted> dante;
  std::string whyNot;
};

// Started on first use; the test is skipped when a peer cannot run here.
ProbePeers& peers();
#define QX_REQUIRE_PEERS()                                                                              \
  do {                                                                                                  \
    if (!::quorlix::probe::test::peers().nginx) GTEST_SKIP() << ::quorlix::probe::test::peers().whyNot; \
  } while (0)

// Settings with generous time-outs and full verification.
ProbeSettings defaultSettings();

// The SOCKS5 proxy on loopback at `port`, as the engine hands it to a probe.
socks5::IPEndpoint loopbackProxy(int port);

// The typed probe values of the command line's words ("get", "1.1", "auto";
// any letter case).
HTTPMethod methodOf(std::string_view name);
HTTPVersion httpVersionOf(std::string_view name);
TLSVersion tlsVersionOf(std::string_view name);

// The probe the engine would build for url through proxy.
Probe probeTo(std::string url, HTTPMethod method, HTTPVersion httpVersion, TLSVersion tlsVersion,
              const socks5::IPEndpoint& proxy);
// The request the probe path builds for url, which must parse.
Request requestTo(HTTPMethod method, std::string url);

std::string httpsURL(int port, const std::string& path, const std::string& host = "localhost");
std::string httpURL(int port, const std::string& path, const std::string& host = "localhost");

}  // namespace quorlix::probe::test
