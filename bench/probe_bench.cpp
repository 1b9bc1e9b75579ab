// 300 sequential GET probes over HTTP/1.1 and over HTTP/2 (TLS 1.3) through
// the stand-in proxy and through dante to a local nginx, side by side with the
// same requests made by a bare libcurl loop that uses curl's own socks5h proxy
// support and curl's own certificate check.
// Prints the time per probe of each and the ratio; never fails on a time.
#include "probe/probe.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ratio>
#include <string>
#include <utility>

#include <curl/curl.h>
#include <fmt/core.h>

#include "core/run_options.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/targets.hpp"
#include "probe/default_request_executor.hpp"
#include "socks5/address.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProbes = 300;
constexpr int kRounds = 10;  // the two loops alternate in rounds so drift hits both

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One cold request per handle, as a probe makes it.
bool bareCurl(const std::string& url, const std::string& proxy, const std::string& caFile, bool http2) {
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
  // Only the test CA: the built-in CA directory would be read on every handle.
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_3 | CURL_SSLVERSION_MAX_TLSv1_3);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 10L);
  const bool ok = curl_easy_perform(e) == CURLE_OK;
  curl_easy_cleanup(e);
  return ok;
}

}  // namespace

int main() {
  std::string whyNot;
  auto nginx = quorlix::test::NginxServer::start(&whyNot);
  if (!nginx) {
    std::fprintf(stderr, "nginx: %s\n", whyNot.c_str());
    return 1;
  }
  ::setenv("SSL_CERT_FILE", nginx->caFile().c_str(), 1);
  auto standin = quorlix::test::StandinProxy::start();
  auto dante = quorlix::test::Danted::start(&whyNot);
  if (!standin || !dante) {
    std::fprintf(stderr, "proxies did not start: %s\n", whyNot.c_str());
    return 1;
  }
  const std::string url = "https://localhost:" + std::to_string(nginx->tlsPort()) + "/hello";
  quorlix::ProbeSettings settings;
  settings.timeout = std::chrono::seconds(10);
  settings.connectionTimeout = std::chrono::seconds(5);
  quorlix::probe::DefaultRequestExecutor executor(settings);

  for (const auto& [proxyName, port] : {std::pair<const char*, int>{"stand-in", standin->port()},
                                        std::pair<const char*, int>{"dante", dante->port()}}) {
    const std::string proxy = "socks5h://127.0.0.1:" + std::to_string(port);
    const auto endpoint = quorlix::socks5::IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(port));
    const auto target = quorlix::test::sharedTargetOf(url);
    for (const char* http : {"1.1", "2"}) {
      const bool http2 = std::string(http) == "2";
      const auto version = http2 ? quorlix::HTTPVersion::HTTP2 : quorlix::HTTPVersion::HTTP11;
      Clock::duration ours{}, bare{};
      int oursFailed = 0, bareFailed = 0;
      for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < kProbes / kRounds; ++i) {
          const quorlix::probe::Probe probe = quorlix::probe::makeProbe(
              {quorlix::HTTPMethod::Get, version, quorlix::TLSVersion::TLS13}, target, endpoint);
          auto r = executor.execute(quorlix::Context(), probe);
          if (!quorlix::test::failureText(r).empty() && oursFailed++ == 0)
            std::fprintf(stderr, "probe failed: %s\n", quorlix::test::failureText(r).c_str());
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kProbes / kRounds; ++i) bareFailed += bareCurl(url, proxy, nginx->caFile(), http2) ? 0 : 1;
        auto t2 = Clock::now();
        ours += t1 - t0;
        bare += t2 - t1;
      }
      const double oursMs = std::chrono::duration<double, std::milli>(ours).count() / kProbes;
      const double bareMs = std::chrono::duration<double, std::milli>(bare).count() / kProbes;
      fmt::print(
          "{:<8} HTTP/{:<3} TLS 1.3, {} probes: ours {:.3f} ms/probe ({} failed), bare libcurl socks5h "
          "{:.3f} ms/probe ({} failed), ratio {:.3f} (goal at most 1.05)\n",
          proxyName, http, kProbes, oursMs, oursFailed, bareMs, bareFailed, oursMs / bareMs);
    }
  }
  return 0;
}
