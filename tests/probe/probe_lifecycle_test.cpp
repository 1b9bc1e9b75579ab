// Cancellation, an absent proxy, and resources over many probes.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/support/faulty_http_server.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/http_client.hpp"
#include "probe/http_request.hpp"
#include "probe_peers.hpp"
#include "socks5/dialer.hpp"
#include "socks5/errors.hpp"

namespace quorlix::probe::test {
namespace {

std::size_t countEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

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
  socks5::Dialer dialer(peers().standin->address());
  DefaultRequestExecutor executor(defaultSettings());
  const std::size_t descriptorsBefore = countEntries("/proc/self/fd");
  Context run;
  std::chrono::steady_clock::time_point cancelledAt;
  std::jthread canceller([&] {
    // The probe is waiting once the server holds the connection.
    while (server.lastRequest().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelledAt = std::chrono::steady_clock::now();
    run.cancel();
  });
  RequestResult r = executor.execute(run, server.url("/"), "GET", "1.1", "auto", dialer);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_EQ(r.statusCode, "000");
  EXPECT_EQ(r.error, "context canceled");
  EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(100));
  // Its client is closed: nothing of the probe stays open. The scripted
  // server in this process still holds its side of each connection.
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptorsBefore + static_cast<std::size_t>(server.accepted()));
}

TEST(ProbeLifecycle, CancelledBeforeTheStartSendsNothing) {
  QX_REQUIRE_PEERS();
  quorlix::test::FaultyHttpServer server(quorlix::test::HttpScript::ExactBody);
  socks5::Dialer dialer(peers().standin->address());
  Context run;
  run.cancel();
  RequestResult r = DefaultRequestExecutor(defaultSettings()).execute(run, server.url("/"), "GET", "2", "1.3", dialer);
  EXPECT_EQ(r.statusCode, "000");
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(server.accepted(), 0);
}

TEST(ProbeLifecycle, AProxyThatIsNotListeningGivesTheDialersError) {
  const int port = quorlix::test::freeTcpPort();
  socks5::Dialer dialer("127.0.0.1:" + std::to_string(port));
  for (const char* http : {"1.1", "2"}) {
    RequestResult r = DefaultRequestExecutor(defaultSettings())
                          .execute(Context(), "https://localhost/", "GET", http, "auto", dialer);
    EXPECT_EQ(r.statusCode, "000");
    EXPECT_TRUE(r.error.starts_with("SOCKS5 proxy connection error")) << r.error;
  }
}

// The error of building the client or of sending one GET through `proxy`.
Error clientError(const std::string& proxy, const std::string& http) {
  socks5::Dialer dialer(proxy);
  auto client = createCustomHTTPClient(dialer, http, "auto", defaultSettings());
  if (!client) return client.error();
  auto req = createHTTPRequest("GET", "https://localhost/", "https://localhost");
  if (!req) return req.error();
  auto resp = (*client)->send(Context(), *req);
  return resp ? Error{} : resp.error();
}

TEST(ProbeLifecycle, TheDialersFailuresKeepTheirClassUpToTheClient) {
  const std::string absent = "127.0.0.1:" + std::to_string(quorlix::test::freeTcpPort());
  // Every request answered with REP 0x05, "connection refused".
  auto refusing = quorlix::test::StandinProxy::start({"--test-reply=5"});
  ASSERT_TRUE(refusing);
  for (const char* http : {"1.1", "2", "3"}) {
    const Error notThere = clientError(absent, http);
    EXPECT_TRUE(is(notThere, socks5::ErrProxyConnection)) << "HTTP/" << http << ": " << notThere.message();
    const Error refused = clientError(refusing->address(), http);
    const auto reply = socks5::Socks5ReplyError::from(refused);
    ASSERT_TRUE(reply) << "HTTP/" << http << ": " << refused.message();
    EXPECT_EQ(reply->code, 0x05);
    EXPECT_FALSE(is(refused, socks5::ErrProxyConnection)) << refused.message();
  }
}

TEST(ProbeLifecycle, HTTP3WithTLS12IsRefusedBeforeAnythingIsBuilt) {
  socks5::Dialer dialer("127.0.0.1:1");
  RequestResult r = DefaultRequestExecutor(defaultSettings())
                        .execute(Context(), "https://localhost/", "get", "3", "1.2", dialer);
  EXPECT_EQ(r, (RequestResult{"000", "get", "3", "1.2", "https://localhost/", "HTTP/3 does not support TLS 1.2"}));
}

TEST(ProbeLifecycle, FiveHundredProbesLeaveNoDescriptorsThreadsOrMemoryBehind) {
  QX_REQUIRE_PEERS();
  socks5::Dialer dialer(peers().standin->address());
  DefaultRequestExecutor executor(defaultSettings());
  const std::string url = httpsURL(peers().nginx->tlsPort(), "/hello");
  auto run = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const char* http = i % 2 ? "2" : "1.1";
      RequestResult r = executor.execute(Context(), url, i % 3 ? "GET" : "POST", http, "auto", dialer);
      ASSERT_EQ(r.error, "") << i;
    }
  };
  run(30);  // warm-up: library set-up, allocator arenas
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
