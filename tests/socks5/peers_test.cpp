// Tunnels and associations against real SOCKS5 servers on loopback: dante's danted and the
// stand-in proxy, with local echo servers as the targets.
#include <dirent.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "fixtures/support/danted.hpp"
#include "fixtures/support/echo_servers.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"
#include "socks5/address.hpp"
#include "socks5/association.hpp"
#include "socks5/errors.hpp"
#include "socks5/tunnel.hpp"

namespace quorlix::socks5 {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::text;

// kPrompt limits the contexts and the waits made by the tests themselves. kConnect goes separately
// to openTunnel and Association::open and is longer, so a context made with kPrompt runs out
// first.
constexpr auto kPrompt = 10s;
constexpr auto kConnect = 30s;

IPEndpoint loopback(int port) { return IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(port)); }

// One running SOCKS5 server of either kind.
struct Peer {
  // SetUp fills exactly one of the two pointers. endpoint() takes standin whenever danted is null,
  // so calling it with both empty would dereference null.
  std::unique_ptr<test::Danted> danted;
  std::unique_ptr<test::StandinProxy> standin;
  IPEndpoint endpoint() const { return loopback(danted ? danted->port() : standin->port()); }
};

enum class PeerKind { Danted, Standin };

std::string kindName(const ::testing::TestParamInfo<PeerKind>& info) {
  return info.param == PeerKind::Danted ? "danted" : "standin";
}

class RealPeer : public ::testing::TestWithParam<PeerKind> {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests may use
  // peer_ without checking it again.
  void SetUp() override {
    if (GetParam() == PeerKind::Danted) {
      std::string why;
      peer_.danted = test::Danted::start(&why);
      ASSERT_NE(peer_.danted, nullptr) << why;
    } else {
      peer_.standin = test::StandinProxy::start({"--split", "1+s", "--disorder", "3"});
      ASSERT_NE(peer_.standin, nullptr);
    }
  }

  // Sends `message` through the stream and reads the echo back.
  static Bytes roundTrip(Socket& tunnel, const Bytes& message) {
    Error written = tunnel.writeAll(message);
    EXPECT_FALSE(written) << written.message();
    Bytes echoed;
    Bytes buffer(4096);
    while (echoed.size() < message.size()) {
      auto n = tunnel.readSome(buffer);
      if (!n) {
        ADD_FAILURE() << n.error().message();
        break;
      }
      // Only the first *n bytes belong to this read; the rest of the buffer is left from earlier
      // ones.
      echoed.insert(echoed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return echoed;
  }

  // GoogleTest builds a new fixture for each test, so no server state carries over. Members are
  // destroyed in reverse order, which ends the echo servers before the proxy.
  Peer peer_;
  test::TcpEchoServer tcpEcho_;
  test::UdpEchoServer udpEcho_;
};

TEST_P(RealPeer, ConnectReachesTheTargetByAddressAndByName) {
  Context ctx = Context().withTimeout(kPrompt);
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto tunnel =
        openTunnel(ctx, peer_.endpoint(), addrOf(host, static_cast<std::uint16_t>(tcpEcho_.port())), kConnect);
    ASSERT_TRUE(tunnel) << host << ": " << tunnel.error().message();
    Bytes message = text("hello through " + host);
    EXPECT_EQ(roundTrip(*tunnel, message), message);
  }
}

TEST_P(RealPeer, ConnectToAClosedPortIsRefused) {
  // The port is free, so nothing should answer there. The proxy itself is up, and a
  // Socks5ReplyError in the chain proves that the refusal came as its reply and not from a failed
  // dial to it.
  auto conn = openTunnel(Context().withTimeout(kPrompt), peer_.endpoint(), loopback(test::freeTcpPort()), kConnect);
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().message().starts_with("send CONNECT command: ")) << conn.error().message();
  EXPECT_TRUE(Socks5ReplyError::from(conn.error())) << conn.error().message();
}

TEST_P(RealPeer, UDPAssociationCarriesDatagramsBothWays) {
  auto association = Association::open(Context(), peer_.endpoint(), kConnect);
  ASSERT_TRUE(association) << association.error().message();
  auto echo = loopback(udpEcho_.port());
  // One association carries all three rounds. Each echo is awaited before the next send, so a
  // payload is compared with its own answer and reordering cannot confuse the test.
  for (int i = 0; i < 3; ++i) {
    Bytes payload = text("datagram " + std::to_string(i));
    Error sent = association->sendTo(payload, echo);
    ASSERT_FALSE(sent) << sent.message();
    // The context here has no timeout, so poll sets the limit: it returns 1 when a datagram is
    // ready and 0 after 10000 ms, which turns a lost datagram into a failure.
    pollfd waiting{association->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kPrompt).count())), 1);
    Bytes buffer(1500);
    auto got = association->receive(buffer);
    ASSERT_TRUE(got) << got.error().message();
    // The buffer is cut to the received size before the comparison; "datagram 0" is 10 bytes, not
    // 1500.
    buffer.resize(got->size);
    EXPECT_EQ(buffer, payload);
    // The sender reported is the echo server named inside the relayed datagram, not the proxy's
    // relay address.
    EXPECT_EQ(addrString(got->from), echo.toString());
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealPeer, ::testing::Values(PeerKind::Danted, PeerKind::Standin), kindName);

// The open descriptors of this process, each as "number -> target".
std::set<std::string> openDescriptors() {
  std::set<std::string> open;
  DIR* dir = ::opendir("/proc/self/fd");
  // Listing the directory opens a descriptor of its own. It is left out below, or it would appear
  // in each snapshot.
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    std::string path = std::string("/proc/self/fd/") + entry->d_name;
    char target[256] = {};
    // readlink adds no terminator, so the string is built from the returned length. A target that
    // cannot be read is still counted, with "?" in its place.
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    open.insert(std::string(entry->d_name) + " -> " + (n > 0 ? std::string(target, n) : "?"));
  }
  ::closedir(dir);
  return open;
}

std::string describe(const std::set<std::string>& fds) {
  std::string text;
  for (const auto& fd : fds) text += fd + "\n";
  return text;
}

TEST(Descriptors, NoneLeakOverAThousandDials) {
  auto proxy = test::StandinProxy::start({"--test-reset-host=127.0.0.2"});
  ASSERT_NE(proxy, nullptr);
  test::TcpEchoServer echo;
  const IPEndpoint viaProxy = loopback(proxy->port());
  // Two ports without a listener give two kinds of failure: nobody stands in for a missing proxy,
  // closedTarget for a target that the working proxy cannot reach.
  const IPEndpoint nobody = loopback(test::freeTcpPort());
  const IPEndpoint target = loopback(echo.port());
  const IPEndpoint closedTarget = loopback(test::freeTcpPort());

  // The echo server lives in this process: let it see every client leave.
  // It has accepted every tunnel dialled so far and seen each one close.
  auto settle = [&](int tunnels) {
    for (auto until = Clock::now() + kPrompt; Clock::now() < until;) {
      // Both conditions are needed. Zero open connections alone would also hold before the server
      // had accepted the latest client. On timeout it returns quietly and leaves the verdict to
      // the descriptor count.
      if (echo.acceptedConnections() == tunnels && echo.openConnections() == 0) return;
      std::this_thread::sleep_for(5ms);
    }
  };
  // Warm up once so that lazily made process-wide descriptors are not counted.
  ASSERT_TRUE(openTunnel(Context(), viaProxy, target, kConnect));
  settle(1);
  const auto before = openDescriptors();
  // tunnels starts at 1 for the warm-up tunnel, which the echo server has already counted.
  int good = 0, failed = 0, tunnels = 1;
  for (int i = 0; i < 1000; ++i) {
    Context ctx = Context().withTimeout(kPrompt);
    bool opened = false;
    // Each case runs 250 times. Cases 0 and 3 should open and 1 and 2 should fail, which gives the
    // 500 and 500 expected below. The result is a temporary, so a tunnel or association is
    // destroyed at the end of its statement.
    switch (i % 4) {
      case 0:
        opened = openTunnel(ctx, viaProxy, target, kConnect).has_value();
        // Only these tunnels reach the echo server; with every one opened the total is 1 + 250 =
        // 251.
        tunnels += opened ? 1 : 0;
        break;
      case 1:
        opened = openTunnel(ctx, viaProxy, closedTarget, kConnect).has_value();
        break;  // refused by the target
      case 2:
        opened = openTunnel(ctx, nobody, target, kConnect).has_value();
        break;  // no proxy
      case 3:
        opened = Association::open(ctx, viaProxy, kConnect).has_value();
        break;
    }
    opened ? ++good : ++failed;
  }
  EXPECT_EQ(good, 500);
  EXPECT_EQ(failed, 500);
  // The server's accepted sockets are descriptors of this same process, so a snapshot taken before
  // they close would look like a leak.
  settle(tunnels);
  const auto after = openDescriptors();
  // Sizes are compared, not contents, because a socket's link target holds an inode number that
  // can change without any leak.
  EXPECT_EQ(after.size(), before.size()) << "before:\n" << describe(before) << "after:\n" << describe(after);
}

}  // namespace
}  // namespace quorlix::socks5
