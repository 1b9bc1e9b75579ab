/*
 * Sets up the servers that the probe tests share and turns plain words and ports into the typed
 * values a probe takes. Certificates come first, then nginx with them, then the two proxies, each
 * made once on first use and kept until exit. A null nginx pointer is the one sign that the peers
 * are unusable, and whyNot then holds the reason.
 */
#include "probe_peers.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_options.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/targets.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "probe/exchange.hpp"
#include "probe/http_request.hpp"
#include "probe/probe.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {

namespace {

struct SharedCertificates {
  SharedCertificates() {
    certs = quorlix::test::TestCertificates::create(dir.path(), &whyNot);
    // Set only when the certificates exist, and overwrites a value from the environment, so that
    // the tests' CA is the one in force.
    if (certs) ::setenv("SSL_CERT_FILE", certs->caFile.c_str(), 1);
  }
  quorlix::test::TempDir dir;
  std::shared_ptr<const quorlix::test::TestCertificates> certs;
  std::string whyNot;
};

SharedCertificates& sharedCertificates() {
  // Destroyed at exit, so that its directory goes with it.
  static SharedCertificates shared;
  return shared;
}

}  // namespace

const quorlix::test::TestCertificates* testCertificates(std::string* whyNot) {
  auto& shared = sharedCertificates();
  if (!shared.certs && whyNot) *whyNot = shared.whyNot;
  return shared.certs.get();
}

ProbePeers& peers() {
  // Destroyed at exit: the servers stop and their directories go.
  static ProbePeers shared = [] {
    ProbePeers p;
    // Finishing the certificates before the peers also fixes the order at exit: statics go in
    // reverse, so the servers stop before the certificate directory is removed.
    if (!testCertificates(&p.whyNot)) return p;
    p.nginx = quorlix::test::NginxServer::start(&p.whyNot, sharedCertificates().certs);
    if (!p.nginx) return p;
    p.standin = quorlix::test::StandinProxy::start();
    p.dante = quorlix::test::Danted::start(&p.whyNot);
    if (!p.standin || !p.dante) {
      p.whyNot = "proxies did not start: " + p.whyNot;
      // QX_REQUIRE_PEERS looks at nginx alone, so a missing proxy has to clear it too, or tests
      // would run and dereference a null proxy.
      p.nginx.reset();
    }
    return p;
  }();
  return shared;
}

ProbeSettings defaultSettings() {
  ProbeSettings s;
  s.timeout = std::chrono::seconds(10);
  s.connectionTimeout = std::chrono::seconds(5);
  return s;
}

socks5::IPEndpoint loopbackProxy(int port) {
  return socks5::IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(port));
}

namespace {

// Upper-cases the word before the lookup, so "get" is found as "GET" while "1.1" stays as it is.
// An unknown word marks the test as failed and yields a value-initialized Value, so the caller
// goes on.
template <typename Value>
Value named(std::string_view name, std::optional<Value> (*lookUp)(std::string_view)) {
  std::string upper(name);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::optional<Value> value = lookUp(upper);
  if (!value) ADD_FAILURE() << "not a probe value: " << name;
  return value.value_or(Value{});
}

}  // namespace

Probe probeTo(std::string url, HTTPMethod method, HTTPVersion httpVersion, TLSVersion tlsVersion,
              const socks5::IPEndpoint& proxy) {
  return makeProbe({method, httpVersion, tlsVersion}, quorlix::test::sharedTargetOf(url), proxy);
}

Request requestTo(HTTPMethod method, std::string url) {
  return createHTTPRequest(method, quorlix::test::sharedTargetOf(url));
}

HTTPMethod methodOf(std::string_view name) { return named<HTTPMethod>(name, methodNamed); }
HTTPVersion httpVersionOf(std::string_view name) { return named<HTTPVersion>(name, httpVersionNamed); }
TLSVersion tlsVersionOf(std::string_view name) { return named<TLSVersion>(name, tlsVersionNamed); }

std::string httpsURL(int port, const std::string& path, const std::string& host) {
  return "https://" + host + ":" + std::to_string(port) + path;
}

std::string httpURL(int port, const std::string& path, const std::string& host) {
  return "http://" + host + ":" + std::to_string(port) + path;
}

}  // namespace quorlix::probe::test
