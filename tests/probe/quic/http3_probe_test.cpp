// HTTP/3 probes on the whole probe path (client construction, request, result)
// and the resources they leave behind.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "http3_test_peers.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "probe_peers.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {
namespace {

// Every probe here starts from these limits: 5 s to connect within 10 s overall. A test that needs
// something else copies them and changes one field.
ProbeSettings settings() {
  ProbeSettings s;
  s.timeout = std::chrono::seconds(10);
  s.connectionTimeout = std::chrono::seconds(5);
  return s;
}

// proxy: a loopback proxy's "127.0.0.1:port".
ProbeOutcome probe(const std::string& proxy, const std::string& url, const std::string& tlsVersion = "1.3",
                   const ProbeSettings& s = settings(), const std::string& method = "GET") {
  const socks5::IPEndpoint endpoint = loopbackProxy(std::stoi(proxy.substr(proxy.rfind(':') + 1)));
  return runProbe(Context(), probeTo(url, methodOf(method), HTTPVersion::HTTP3, tlsVersionOf(tlsVersion), endpoint), s);
}

TEST(HTTP3Probe, SucceedsWithTheResponseVersionOfHTTP3) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  for (const char* tls : {"1.3", "AUTO"}) {
    ProbeOutcome r = probe(peers.standin->address(), peers.caddy->url("/hello", "localhost"), tls);
    EXPECT_EQ(quorlix::test::failureText(r), "") << tls;
    EXPECT_EQ(r.statusCode(), 200);
    EXPECT_EQ(quorlix::test::answeredVersion(r), "HTTP/3.0");
    // The expected kind is built from the setting that was asked for, so a probe run with "AUTO"
    // has to report AUTO and not the version the handshake settled on.
    EXPECT_EQ(r.kind, (ProbeKind{HTTPMethod::Get, HTTPVersion::HTTP3, tlsVersionOf(tls)}));
  }
  // This one goes through dante, so a second SOCKS5 server carries HTTP/3 too. The 302 is itself
  // the result: the redirect is reported and not followed.
  ProbeOutcome redirect = probe(peers.dante->address(), peers.caddy->url("/redirect"));
  EXPECT_EQ(quorlix::test::failureText(redirect), "");
  EXPECT_EQ(redirect.statusCode(), 302);
  EXPECT_EQ(quorlix::test::redirectOf(redirect), peers.caddy->url("/landing"));
}

TEST(HTTP3Probe, FailuresReadAsShortTexts) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  ProbeOutcome refused = probe(peers.noUdpStandin->address(), peers.caddy->url("/hello"));
  EXPECT_EQ(refused.statusCode(), kNoResponseStatus);
  // Only the start of the text is compared, which leaves the wording of the proxy's refusal open.
  EXPECT_TRUE(
      quorlix::test::failureText(refused).starts_with("client init: HTTP client init failed: create QUIC transport: "
                                                      "dial packet context: UDP associate: "))
      << quorlix::test::failureText(refused);

  ProbeOutcome mismatch = probe(peers.standin->address(), peers.wrongNameCaddy->url("/hello", "localhost"));
  EXPECT_EQ(mismatch.statusCode(), kNoResponseStatus);
  EXPECT_EQ(quorlix::test::failureText(mismatch), "Certificate domain mismatch");

  // Same server and URL as the mismatch above, so the certificate setting alone turns the failure
  // into a 200.
  ProbeSettings skip = settings();
  skip.certificates.skipCertificateCheck = true;
  ProbeOutcome skipped = probe(peers.standin->address(), peers.wrongNameCaddy->url("/hello", "localhost"), "1.3", skip);
  EXPECT_EQ(quorlix::test::failureText(skipped), "");
  EXPECT_EQ(skipped.statusCode(), 200);

  ProbeOutcome cleartext =
      probe(peers.standin->address(), "http://127.0.0.1:" + std::to_string(peers.caddy->port()) + "/hello");
  EXPECT_EQ(cleartext.statusCode(), kNoResponseStatus);
  EXPECT_EQ(quorlix::test::failureText(cleartext), "http3: unsupported protocol scheme: http");

  // Every datagram is dropped, so the probe can end only by a time-out; 1 s in place of the
  // default 5 s keeps the test short.
  ProbeSettings quick = settings();
  quick.connectionTimeout = std::chrono::seconds(1);
  ProbeOutcome silent = probe(peers.droppingStandin->address(), peers.caddy->url("/hello"), "1.3", quick);
  EXPECT_EQ(silent.statusCode(), kNoResponseStatus);
  EXPECT_EQ(quorlix::test::failureText(silent), "Request timeout");
}

// The count includes "." and "..", and for /proc/self/fd also the descriptor opendir holds. These
// extras are the same on each call, so compare two counts and don't read one as a total. A
// directory that cannot be opened gives 0.
int countEntries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The second field of statm is the resident size in pages: 1000 pages of 4096 bytes give 1000 * 4
// = 4000 KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(HTTP3Probe, TwoHundredProbesLeaveNoDescriptorsThreadsOrMemoryBehind) {
  QX_REQUIRE_HTTP3_PEERS();
  auto& peers = http3Peers();
  // A failed ASSERT returns from this lambda only: it ends the batch at the failing probe, and the
  // test goes on to its counts.
  auto run = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ProbeOutcome r = probe(peers.standin->address(), peers.caddy->url("/hello"));
      ASSERT_EQ(quorlix::test::failureText(r), "") << "probe " << i;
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
  // The limit allows about 20 KiB a probe (4096 / 200), room for allocator noise; a steady loss of
  // 21 KiB a probe would reach 4200 and fail.
  EXPECT_LT(residentKiB() - memory, 4096) << "KiB of growth over 200 probes";
#endif
}

}  // namespace
}  // namespace quorlix::probe::test
