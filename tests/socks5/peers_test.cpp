// The Dialer against real SOCKS5 servers on loopback: dante's danted and the
// stand-in proxy, with local echo servers as the targets.
#include <dirent.h>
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
#include "fixtures/support/danted.hpp"
#include "fixtures/support/echo_servers.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"
#include "socks5/address.hpp"
#include "socks5/conn.hpp"
#include "socks5/dialer.hpp"
#include "socks5/errors.hpp"

namespace quorlix::socks5 {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::text;

constexpr auto kPrompt = 10s;

// One running SOCKS5 server of either kind.
struct Peer {
  std::unique_ptr<test::Danted> danted;
  std::unique_ptr<test::StandinProxy> standin;
  std::string address() const { return danted ? danted->address() : standin->address(); }
};

enum class PeerKind { Danted, Standin };

std::string kindName(const ::testing::TestParamInfo<PeerKind>& info) {
  return info.param == PeerKind::Danted ? "danted" : "standin";
}

class RealPeer : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    if (GetParam() == PeerKind::Danted) {
      std::string why;
      peer_.danted = test::Danted::start(&why);
      ASSERT_NE(peer_.danted, nullptr) << why;
    } else {
      peer_.standin = test::StandinProxy::start({"--split", "1+s", "--disorder", "3"});
      ASSERT_NE(peer_.standin, nullptr);
    }
    dialer_ = newDialer(peer_.address());
  }

  // Sends `message` through the stream and reads the echo back.
  static Bytes roundTrip(Conn& conn, const Bytes& message) {
    auto written = conn.write(message);
    EXPECT_TRUE(written) << written.error().message();
    Bytes echoed;
    Bytes buffer(4096);
    while (echoed.size() < message.size()) {
      auto n = conn.read(buffer);
      if (!n) {
        ADD_FAILURE() << n.error().message();
        break;
      }
      echoed.insert(echoed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return echoed;
  }

  Peer peer_;
  std::unique_ptr<Dialer> dialer_;
  test::TcpEchoServer tcpEcho_;
  test::UdpEchoServer udpEcho_;
};

TEST_P(RealPeer, ConnectReachesTheTargetByAddressAndByName) {
  Context ctx = Context().withTimeout(kPrompt);
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto conn = dialer_->dialContext(ctx, "tcp", host + ":" + std::to_string(tcpEcho_.port()));
    ASSERT_TRUE(conn) << host << ": " << conn.error().message();
    Bytes message = text("hello through " + host);
    EXPECT_EQ(roundTrip(**conn, message), message);
    EXPECT_FALSE((*conn)->close());
  }
}

TEST_P(RealPeer, ConnectToAClosedPortIsRefused) {
  auto conn =
      dialer_->dialContext(Context().withTimeout(kPrompt), "tcp", "127.0.0.1:" + std::to_string(test::freeTcpPort()));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().message().starts_with("send CONNECT command: ")) << conn.error().message();
  EXPECT_TRUE(Socks5ReplyError::from(conn.error())) << conn.error().message();
}

TEST_P(RealPeer, UDPAssociationCarriesDatagramsBothWays) {
  auto conn = dialer_->dialPacketContext(Context());
  ASSERT_TRUE(conn) << conn.error().message();
  auto echo = IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(udpEcho_.port()));
  (*conn)->setReadDeadline(Clock::now() + kPrompt);
  for (int i = 0; i < 3; ++i) {
    Bytes payload = text("datagram " + std::to_string(i));
    auto sent = (*conn)->writeTo(payload, echo);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(*sent, payload.size());
    Bytes buffer(1500);
    auto got = (*conn)->readFrom(buffer);
    ASSERT_TRUE(got) << got.error().message();
    buffer.resize(got->n);
    EXPECT_EQ(buffer, payload);
    EXPECT_EQ(addrString(got->from), echo.toString());
  }
  EXPECT_FALSE(dialer_->close());
}

INSTANTIATE_TEST_SUITE_P(Servers, RealPeer, ::testing::Values(PeerKind::Danted, PeerKind::Standin), kindName);

// The open descriptors of this process, each as "number -> target".
std::set<std::string> openDescriptors() {
  std::set<std::string> open;
  DIR* dir = ::opendir("/proc/self/fd");
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    std::string path = std::string("/proc/self/fd/") + entry->d_name;
    char target[256] = {};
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
  auto dialer = newDialer(proxy->address());
  auto nobody = newDialer("127.0.0.1:" + std::to_string(test::freeTcpPort()));
  std::string target = "127.0.0.1:" + std::to_string(echo.port());
  std::string closedTarget = "127.0.0.1:" + std::to_string(test::freeTcpPort());

  // The echo server lives in this process: let it see every client leave.
  // It has accepted every tunnel dialled so far and seen each one close.
  auto settle = [&](int tunnels) {
    for (auto until = Clock::now() + kPrompt; Clock::now() < until;) {
      if (echo.acceptedConnections() == tunnels && echo.openConnections() == 0) return;
      std::this_thread::sleep_for(5ms);
    }
  };
  // Warm up once so that lazily made process-wide descriptors are not counted.
  ASSERT_TRUE(dialer->dialContext(Context(), "tcp", target));
  settle(1);
  const auto before = openDescriptors();
  int good = 0, failed = 0, tunnels = 1;
  for (int i = 0; i < 1000; ++i) {
    Context ctx = Context().withTimeout(kPrompt);
    Result<std::unique_ptr<Conn>> conn;
    switch (i % 4) {
      case 0:
        conn = dialer->dialContext(ctx, "tcp", target);
        tunnels += conn ? 1 : 0;
        break;
      case 1:
        conn = dialer->dialContext(ctx, "tcp", closedTarget);
        break;  // refused by the target
      case 2:
        conn = nobody->dialContext(ctx, "tcp", target);
        break;  // no proxy
      case 3:
        conn = dialer->dialContext(ctx, "udp", "");
        break;
    }
    conn ? ++good : ++failed;
  }
  EXPECT_EQ(good, 500);
  EXPECT_EQ(failed, 500);
  settle(tunnels);
  const auto after = openDescriptors();
  EXPECT_EQ(after.size(), before.size()) << "before:\n" << describe(before) << "after:\n" << describe(after);
}

}  // namespace
}  // namespace quorlix::socks5
