// 200 sequential HTTP/3 GET probes through the stand-in proxy's UDP relay to a
// local caddy, beside 200 HTTP/2 probes with TLS 1.3 through the same proxy
// to the same server, each on the whole probe path (own exchange, SOCKS5 and
// connection per probe). Prints the time per probe of both; never fails on a time.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ratio>
#include <string>
#include <vector>

#include "core/run_options.hpp"
#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/targets.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe.hpp"
#include "socks5/address.hpp"

namespace {

using namespace quorlix;
using Micros = std::chrono::duration<double, std::micro>;

struct Figures {
  double meanMs = 0;
  double medianMs = 0;
  int failures = 0;
};

Figures measure(const std::string& proxy, const std::string& url, const std::string& httpVersion, int count) {
  ProbeSettings settings;
  settings.timeout = std::chrono::seconds(10);
  settings.connectionTimeout = std::chrono::seconds(5);
  // proxy: a loopback proxy's "127.0.0.1:port".
  const auto endpoint =
      socks5::IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1))));
  const HTTPVersion version = httpVersion == "3" ? HTTPVersion::HTTP3 : HTTPVersion::HTTP2;
  const probe::Probe probe =
      probe::makeProbe({HTTPMethod::Get, version, TLSVersion::TLS13}, test::sharedTargetOf(url), endpoint);
  std::vector<double> times;
  Figures f;
  for (int i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto result = probe::runProbe(Context(), probe, settings);
    times.push_back(Micros(std::chrono::steady_clock::now() - start).count() / 1000.0);
    if (!quorlix::test::failureText(result).empty() || result.statusCode() != 200) {
      if (f.failures++ == 0)
        std::fprintf(stderr, "HTTP/%s probe failed: %s\n", httpVersion.c_str(),
                     quorlix::test::failureText(result).c_str());
    }
  }
  std::sort(times.begin(), times.end());
  for (double t : times) f.meanMs += t / static_cast<double>(times.size());
  f.medianMs = times[times.size() / 2];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 200;
  test::TempDir dir;
  std::string why;
  auto certs = test::TestCertificates::create(dir.path(), &why);
  if (!certs) return std::fprintf(stderr, "certificates: %s\n", why.c_str()), 1;
  auto caddy = test::CaddyServer::start(certs->good, &why);
  if (!caddy) return std::fprintf(stderr, "caddy: %s\n", why.c_str()), 1;
  auto proxy = test::StandinProxy::start();
  if (!proxy) return std::fprintf(stderr, "stand-in proxy did not start\n"), 1;
  // The process trust store (every HTTP version) reads the usual variable.
  ::setenv("SSL_CERT_FILE", certs->caFile.c_str(), 1);
  std::string url = caddy->url("/hello", "localhost");

  measure(proxy->address(), url, "3", 10);  // warm-up
  measure(proxy->address(), url, "2", 10);
  Figures h3 = measure(proxy->address(), url, "3", count);
  Figures h2 = measure(proxy->address(), url, "2", count);
  std::printf("%d sequential GET probes through the stand-in proxy to caddy on loopback\n", count);
  std::printf("HTTP/3 (QUIC via UDP ASSOCIATE): mean %.2f ms, median %.2f ms per probe, %d failed\n", h3.meanMs,
              h3.medianMs, h3.failures);
  std::printf("HTTP/2 (TLS 1.3 via CONNECT):    mean %.2f ms, median %.2f ms per probe, %d failed\n", h2.meanMs,
              h2.medianMs, h2.failures);
  std::printf("HTTP/3 / HTTP/2 (mean): %.2f (goal: at most 1.1)\n", h3.meanMs / h2.meanMs);
  return 0;
}
