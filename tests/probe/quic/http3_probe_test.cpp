// HTTP/3 probes on the whole probe path (client construction, request, result)
// and the resources they leave behind.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "http3_test_peers.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_kind.hpp"
#include "probe/request_result.hpp"
#include "probe_peers.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {
namespace {

ProbeSettings settings() {
  ProbeSettings s;
  s.timeout = std::chrono::seconds(10);
  s.connectionTimeout = std::chrono::seconds(5);
  return s;
}

// proxy: a loopback proxy's "127.0.0.1:port".
RequestResult probe(const std::string& proxy, const std::string& url, const std::string& tlsVersion = "1.3",
                    const ProbeSettings& s = settings(), const std::string& method = "GET") {
  const socks5::IPEndpoint endpoint = loopbackProxy(std::stoi(proxy.substr(proxy.rfind(':') + 1)));
  return runProbe(Context(), probeTo(url, methodOf(method), HTTPVersion::HTTP3, tlsVersionOf(tlsVersion), endpoint), s);
}

TEST(HTTP3Probe, SucceedsWithTheResponseVersionOfHTTP3) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  for (const char* tls : {"1.3", "AUTO"}) {
    RequestResult r = probe(peers.standin->address(), peers.caddy->url("/hello", "localhost"), tls);
    EXPECT_EQ(r.error, "") << tls;
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.responseVersion, "HTTP/3.0");
    EXPECT_EQ(r.kind, (ProbeKind{HTTPMethod::Get, HTTPVersion::HTTP3, tlsVersionOf(tls)}));
  }
  RequestResult redirect = probe(peers.dante->address(), peers.caddy->url("/redirect"));
  EXPECT_EQ(redirect.error, "");
  EXPECT_EQ(redirect.statusCode, 302);
  EXPECT_EQ(redirect.redirect, peers.caddy->url("/landing"));
}

TEST(HTTP3Probe, FailuresReadAsShortTexts) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  RequestResult refused = probe(peers.noUdpStandin->address(), peers.caddy->url("/hello"));
  EXPECT_EQ(refused.statusCode, kNoResponseStatus);
  EXPECT_TRUE(
      refused.error.starts_with("client init: HTTP client init failed: create QUIC transport: "
                                "dial packet context: UDP associate: "))
      << refused.error;

  RequestResult mismatch = probe(peers.standin->address(), peers.wrongNameCaddy->url("/hello", "localhost"));
  EXPECT_EQ(mismatch.statusCode, kNoResponseStatus);
  EXPECT_EQ(mismatch.error, "Certificate domain mismatch");

  ProbeSettings skip = settings();
  skip.certificates.skipCertificateCheck = true;
  RequestResult skipped =
      probe(peers.standin->address(), peers.wrongNameCaddy->url("/hello", "localhost"), "1.3", skip);
  EXPECT_EQ(skipped.error, "");
  EXPECT_EQ(skipped.statusCode, 200);

  RequestResult cleartext =
      probe(peers.standin->address(), "http://127.0.0.1:" + std::to_string(peers.caddy->port()) + "/hello");
  EXPECT_EQ(cleartext.statusCode, kNoResponseStatus);
  EXPECT_EQ(cleartext.error, "http3: unsupported protocol scheme: http");

  ProbeSettings quick = settings();
  quick.connectionTimeout = std::chrono::seconds(1);
  RequestResult silent = probe(peers.droppingStandin->address(), peers.caddy->url("/hello"), "1.3", quick);
  EXPECT_EQ(silent.statusCode, kNoResponseStatus);
  EXPECT_EQ(silent.error, "Request timeout");
}

int countEntries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(HTTP3Probe, TwoHundredProbesLeaveNoDescriptorsThreadsOrMemoryBehind) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  auto run = [&](int count) {
    for (int i = 0; i < count; ++i) {
      RequestResult r = probe(peers.standin->address(), peers.caddy->url("/hello"));
      ASSERT_EQ(r.error, "") << "probe " << i;
    }
  };
  run(20);  // caches and allocator pools settle first
  int fds = countEntries("/proc/self/fd");
  int threads = countEntries("/proc/self/task");
  long memory = residentKiB();
  run(200);
  EXPECT_EQ(countEntries("/proc/self/fd"), fds);
  EXPECT_EQ(countEntries("/proc/self/task"), threads);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers hold freed memory back on purpose; their own leak check covers this build.
  (void)memory;
#else
  EXPECT_LT(residentKiB() - memory, 4096) << "KiB of growth over 200 probes";
#endif
}

}  // namespace
}  // namespace quorlix::probe::test
