// Cancellation, an absent proxy, and resources over many probes.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/faulty_http_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_outcome.hpp"
#include "probe_peers.hpp"
#include "report/report_text.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {
namespace {

// The directory handle that this walk opens shows up in /proc/self/fd while it is being read, so a
// count of that directory includes one entry of its own. Comparing two counts cancels it out, so
// use the result as a difference and not as an absolute number.
std::size_t countEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Scans the status file line by line for the resident set size. A line such as "VmRSS:    5120 kB"
// loses its first six characters, and stol skips the blanks and stops at the unit, which gives
// 5120. The result is -1 when the file cannot be opened or has no such line.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(ProbeLifecycle, CancellingWhileWaitingForTheResponseEndsTheProbeAtOnce) {
  QX_REQUIRE_PEERS();
  quorlix::test::FaultyHttpServer server(quorlix::test::HttpScript::NeverAnswers);
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  DefaultRequestExecutor executor(defaultSettings());
  // Taken after the server and the executor exist, so the descriptors they already hold belong to
  // the baseline and only those opened by the probe make a difference.
  const std::size_t descriptorsBefore = countEntries("/proc/self/fd");
  Context run;
  // Written by the canceller thread and read here only after join(), which orders the two accesses
  // without a lock.
  std::chrono::steady_clock::time_point cancelledAt;
  std::jthread canceller([&] {
    // The probe is waiting once the server holds the connection.
    while (server.lastRequest().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The server has the request by now; the pause gives the probe time to finish sending and
    // settle into waiting for the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Read before cancel(), so the measured span includes the cancel call itself.
    cancelledAt = std::chrono::steady_clock::now();
    run.cancel();
  });
  ProbeOutcome r =
      executor.execute(run, probeTo(server.url("/"), HTTPMethod::Get, HTTPVersion::HTTP11, TLSVersion::Auto, proxy));
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_EQ(r.statusCode(), kNoResponseStatus);
  EXPECT_EQ(quorlix::test::failureText(r), "context canceled");
  // The probe's own time-outs in defaultSettings are 5 and 10 seconds, so an end within 100 ms can
  // only come from the cancellation.
  EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(100));
  // Its client is closed: nothing of the probe stays open. The scripted
  // server in this process still holds its side of each connection.
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptorsBefore + static_cast<std::size_t>(server.accepted()));
}

TEST(ProbeLifecycle, CancelledBeforeTheStartSendsNothing) {
  QX_REQUIRE_PEERS();
  quorlix::test::FaultyHttpServer server(quorlix::test::HttpScript::ExactBody);
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  Context run;
  // The context is already cancelled when execute() receives it, so the probe has to notice this
  // before it opens anything towards the target.
  run.cancel();
  ProbeOutcome r =
      DefaultRequestExecutor(defaultSettings())
          .execute(run, probeTo(server.url("/"), HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::TLS13, proxy));
  EXPECT_EQ(r.statusCode(), kNoResponseStatus);
  // Some failure must be reported, but its wording is left open here, unlike in the test that
  // cancels during the wait.
  EXPECT_FALSE(quorlix::test::failureText(r).empty());
  EXPECT_EQ(server.accepted(), 0);
}

TEST(ProbeLifecycle, AProxyThatIsNotListeningGivesTheDialersError) {
  // Nothing is started on this port, so the connection to the proxy is refused. The target is
  // never reached, which is why this test needs none of the shared peers.
  const int port = quorlix::test::freeTcpPort();
  const socks5::IPEndpoint proxy = loopbackProxy(port);
  for (const char* http : {"1.1", "2"}) {
    ProbeOutcome r = DefaultRequestExecutor(defaultSettings())
                         .execute(Context(), probeTo("https://localhost/", HTTPMethod::Get, httpVersionOf(http),
                                                     TLSVersion::Auto, proxy));
    EXPECT_EQ(r.statusCode(), kNoResponseStatus);
    // Compares the prefix only; the test over every version below checks the full words.
    EXPECT_TRUE(quorlix::test::failureText(r).starts_with("SOCKS5 proxy connection error"))
        << quorlix::test::failureText(r);
  }
}

// The failure of one GET to https://localhost/ through `proxy`.
Failure probeFailure(const socks5::IPEndpoint& proxy, HTTPVersion http) {
  const ProbeOutcome outcome = runProbe(
      Context(), probeTo("https://localhost/", HTTPMethod::Get, http, TLSVersion::Auto, proxy), defaultSettings());
  // ASSERT macros need a function that returns void, so this check cannot stop the helper. The
  // next line therefore returns an empty Failure when there is none, instead of dereferencing
  // nothing, and the caller's comparisons then fail as well.
  EXPECT_FALSE(outcome.succeeded());
  return outcome.failure() ? *outcome.failure() : Failure{};
}

// A copy that is not there and a copy that refuses the request are told apart,
// for every version; HTTP/3 meets them while its association is made.
TEST(ProbeLifecycle, AnAbsentProxyAndARefusingOneReadApartOverEveryVersion) {
  const socks5::IPEndpoint absent = loopbackProxy(quorlix::test::freeTcpPort());
  // Every request answered with REP 0x05, "connection refused".
  auto refusing = quorlix::test::StandinProxy::start({"--test-reply=5"});
  ASSERT_TRUE(refusing);
  // The address is built from the port picked above, since the expected words are compared in
  // full.
  const std::string dial =
      "SOCKS5 proxy connection error: dial tcp " + absent.toString() + ": connect: connection refused";
  const std::string init = "client init: HTTP client init failed: create QUIC transport: dial packet context: ";
  struct Case {
    HTTPVersion http;
    std::string notThere;
    std::string refused;
  };
  // HTTP/1.1 and HTTP/2 share their words because both fail before the version matters. HTTP/3
  // puts its set-up steps in front: an absent proxy fails at the control connection, a refusing
  // one at the UDP associate command.
  const Case cases[] = {
      {HTTPVersion::HTTP11, dial, "send CONNECT command: connection refused"},
      {HTTPVersion::HTTP2, dial, "send CONNECT command: connection refused"},
      {HTTPVersion::HTTP3, init + "control connection: " + dial, init + "UDP associate: connection refused"},
  };
  for (const Case& c : cases) {
    const Failure notThere = probeFailure(absent, c.http);
    EXPECT_EQ(notThere.cls, FailureClass::ProxyUnreachable) << versionName(c.http);
    EXPECT_EQ(report::failureWords(notThere), c.notThere) << versionName(c.http);
    const Failure refused = probeFailure(loopbackProxy(refusing->port()), c.http);
    EXPECT_EQ(refused.cls, FailureClass::ProxyRefused) << versionName(c.http);
    EXPECT_EQ(report::failureWords(refused), c.refused) << versionName(c.http);
  }
}

TEST(ProbeLifecycle, FiveHundredProbesLeaveNoDescriptorsThreadsOrMemoryBehind) {
  QX_REQUIRE_PEERS();
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  DefaultRequestExecutor executor(defaultSettings());
  const std::string url = httpsURL(peers().nginx->tlsPort(), "/hello");
  auto run = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // The two remainders mix versions and methods: i = 0 is a POST over 1.1, 1 a GET over 2, 2 a
      // GET over 1.1 and 3 a POST over 2, so the first four probes already cover the four
      // combinations.
      const char* http = i % 2 ? "2" : "1.1";
      ProbeOutcome r = executor.execute(
          Context(), probeTo(url, methodOf(i % 3 ? "GET" : "POST"), httpVersionOf(http), TLSVersion::Auto, proxy));
      // A failed ASSERT leaves only this lambda, not the test, so the counts after it are still
      // compared.
      ASSERT_EQ(quorlix::test::failureText(r), "") << i;
    }
  };
  run(30);  // warm-up: library set-up, allocator arenas
  // The baselines come after the warm-up; taken earlier, they would count whatever the libraries
  // open or allocate once as a leak.
  const std::size_t descriptors = countEntries("/proc/self/fd");
  const std::size_t threads = countEntries("/proc/self/task");
  const long rss = residentKiB();
  run(500);
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
  EXPECT_EQ(countEntries("/proc/self/task"), threads);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers hold freed memory back on purpose; their leak check covers memory there.
  (void)rss;
#else
  // Allocator noise is a few hundred KiB; a per-probe leak of 10 KiB or more shows as 5 MB.
  EXPECT_LT(residentKiB() - rss, 4096) << "RSS before " << rss << " KiB";
#endif
}

}  // namespace
}  // namespace quorlix::probe::test
