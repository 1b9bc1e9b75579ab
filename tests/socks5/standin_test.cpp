// The stand-in proxy program keeps the contract the engine relies on.
#include "fixtures/support/standin.hpp"

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "fixtures/support/echo_servers.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/process.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "socks5/address.hpp"
#include "socks5/association.hpp"
#include "socks5/errors.hpp"
#include "socks5/tunnel.hpp"

namespace quorlix::socks5 {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::text;

// kPrompt also limits how long a child process may take to exit, besides the contexts.
constexpr auto kPrompt = 10s;
constexpr auto kConnect = 30s;

IPEndpoint loopback(int port) { return IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(port)); }
// Used only where the proxy is told to answer with a fixed code or to stall, so those tests do not
// depend on a connection to this host.
const Addr kExampleTarget = DomainAddr{"example.com", 443};

using test::readFile;

// status is optional because the wait may yield none. An empty optional equals no number, so the
// comparisons in the tests fail then.
struct Finished {
  std::optional<int> status;
  std::string stderrText;
};

// Runs the stand-in with the arguments and waits (generously) for its end.
Finished runToEnd(const std::vector<std::string>& args) {
  // The directory holds the child's two output files and must last until both have been read.
  test::TempDir dir;
  std::vector<std::string> argv = {test::kStandinProxyPath};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = test::ChildProcess::start(argv, {dir.path() / "out", dir.path() / "err"});
  Finished run;
  run.status = child.waitExit(kPrompt);
  // Read only after waitExit, so that what the child printed up to its end is there.
  run.stderrText = readFile(dir.path() / "err");
  // Checked for each run: whatever the program has to say belongs on stderr.
  EXPECT_EQ(readFile(dir.path() / "out"), "");
  return run;
}

TEST(StandinProxy, TakenPortPrintsTheBindErrorAndExits255) {
  auto first = test::StandinProxy::start();
  ASSERT_NE(first, nullptr);
  // The first proxy stays alive through this call and keeps the port taken, which is what makes
  // the second bind fail.
  Finished second = runToEnd({"--port", std::to_string(first->port()), "--split", "2"});
  EXPECT_EQ(second.status, 255);
  EXPECT_EQ(second.stderrText, "bind: Address already in use\n");
}

TEST(StandinProxy, ExitTokensEndItAsAsked) {
  int port = test::freeTcpPort();
  Finished now = runToEnd({"--port", std::to_string(port), "--fake", "-1", "--test-exit=3", "--test-stderr=boom"});
  EXPECT_EQ(now.status, 3);
  EXPECT_EQ(now.stderrText, "boom\n");

  // The port can be used again because the first run has been waited for. The child gets 100 ms
  // before it ends, far inside the 10 s wait.
  Finished later = runToEnd({"--port", std::to_string(port), "--test-exit-after-ms=100"});
  EXPECT_EQ(later.status, 1);
}

TEST(StandinProxy, TerminationSignalsEndItWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    // A new proxy is needed for each signal, since stop() ends it. The option it does not know
    // must not prevent the start.
    auto proxy = test::StandinProxy::start({"--tlsrec", "3+s", "--unknown-option", "x"});
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->process().stop(signal, kPrompt), 0);
  }
}

TEST(StandinProxy, RefusesUDPWhenAskedButStillConnects) {
  auto proxy = test::StandinProxy::start({"--test-no-udp"});
  ASSERT_NE(proxy, nullptr);
  test::TcpEchoServer echo;
  auto association = Association::open(Context().withTimeout(kPrompt), loopback(proxy->port()), kConnect);
  ASSERT_FALSE(association);
  // This is the text for reply code 0x07, behind the name of the step. The tunnel opened next
  // through the same proxy shows that only the UDP command is turned down.
  EXPECT_EQ(association.error().message(), "UDP associate: command not supported");
  EXPECT_TRUE(openTunnel(Context().withTimeout(kPrompt), loopback(proxy->port()), loopback(echo.port()), kConnect));
}

TEST(StandinProxy, RepliesWithTheGivenCode) {
  auto proxy = test::StandinProxy::start({"--test-reply=0x04"});
  ASSERT_NE(proxy, nullptr);
  auto conn = openTunnel(Context().withTimeout(kPrompt), loopback(proxy->port()), kExampleTarget, kConnect);
  ASSERT_FALSE(conn);
  // Code 0x04 given on the command line comes back to the client as "host unreachable".
  EXPECT_EQ(conn.error().message(), "send CONNECT command: host unreachable");
}

TEST(StandinProxy, StallsAfterTheGreeting) {
  auto proxy = test::StandinProxy::start({"--test-stall-after-greeting"});
  ASSERT_NE(proxy, nullptr);
  // The 200 ms of the context decide here, not the 30 s of kConnect. The error names the handshake
  // read, so the client was still waiting for the method reply when time ran out.
  auto conn = openTunnel(Context().withTimeout(200ms), loopback(proxy->port()), kExampleTarget, kConnect);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "SOCKS5 handshake error: read handshake: i/o timeout");
}

TEST(StandinProxy, ResetsTunnelsToTheNamedHostOnly) {
  auto proxy = test::StandinProxy::start({"--test-reset-host=localhost"});
  ASSERT_NE(proxy, nullptr);
  test::TcpEchoServer echo;
  const auto port = static_cast<std::uint16_t>(echo.port());
  Context ctx = Context().withTimeout(kPrompt);

  auto reset = openTunnel(ctx, loopback(proxy->port()), DomainAddr{"localhost", port}, kConnect);
  // The tunnel opens and takes the write. The reset shows only at the read, as a target that
  // breaks off after connecting would look.
  ASSERT_TRUE(reset) << reset.error().message();
  ASSERT_FALSE(reset->writeAll(text("ping")));
  Bytes buffer(16);
  auto read = reset->readSome(buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "read: connection reset by peer");

  auto fine = openTunnel(ctx, loopback(proxy->port()), loopback(port), kConnect);
  ASSERT_TRUE(fine);
  ASSERT_FALSE(fine->writeAll(text("ping")));
  auto echoed = fine->readSome(buffer);
  ASSERT_TRUE(echoed) << echoed.error().message();
  // The four bytes of "ping" show that the second tunnel carries data, not merely that it opened.
  EXPECT_EQ(*echoed, 4u);
}

TEST(StandinProxy, ConnectsToIPv6TargetsItself) {
  auto proxy = test::StandinProxy::start();
  ASSERT_NE(proxy, nullptr);
  // Nothing listens there: the refusal shows the IPv6 target was tried.
  auto conn = openTunnel(Context().withTimeout(kPrompt), loopback(proxy->port()),
                         addrOf("::1", static_cast<std::uint16_t>(test::freeTcpPort())), kConnect);
  ASSERT_FALSE(conn);
  auto reply = Socks5ReplyError::from(conn.error());
  ASSERT_TRUE(reply) << conn.error().message();
  // Which refusal comes back depends on the machine: 0x05 when ::1 exists with no listener, 0x03
  // or 0x04 when IPv6 has no route. Code 0x08, address type not supported, would fail here,
  // because then the target was never tried.
  EXPECT_TRUE(reply->code == 0x05 || reply->code == 0x03 || reply->code == 0x04) << conn.error().message();
}

}  // namespace
}  // namespace quorlix::socks5
