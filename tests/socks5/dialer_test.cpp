// The Dialer against scripted servers, for the faults and exact bytes that no
// real SOCKS5 server produces on demand.
#include "socks5/dialer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/scripted_server.hpp"
#include "socks5/address.hpp"
#include "socks5/errors.hpp"

namespace quorlix::socks5 {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;
using testing::Bytes;

// Generous: only a hang fails these bounds, never a slow machine.
constexpr auto kPrompt = 10s;

// Answers the greeting, reads a request of `requestSize` bytes, sends `reply`,
// then holds the connection until the client closes it.
ScriptedServer::Handler replyWith(Bytes reply, std::size_t requestSize = 10,
                                  std::shared_ptr<std::promise<Bytes>> request = nullptr) {
  // The captures are copies, so the handler can outlive this call. A promise can be set only once,
  // so a handler given one must serve a single connection. The default of ten bytes fits a request
  // with an IPv4 address: four bytes up to the address type, four of address, two of port.
  return [=](int fd) {
    Bytes in;
    // Three bytes make a greeting that offers one method; the answer 05 00 chooses no
    // authentication.
    if (!ScriptedServer::readBytes(fd, in, 3) || !ScriptedServer::writeBytes(fd, {0x05, 0x00})) return;
    in.clear();
    if (!ScriptedServer::readBytes(fd, in, requestSize)) return;
    // Set before the reply is sent, so a client that already has its answer finds the request
    // ready.
    if (request) request->set_value(in);
    ScriptedServer::writeBytes(fd, reply);
    ScriptedServer::waitForClose(fd);
  };
}

// Accepts and never says a word.
ScriptedServer::Handler silent() {
  return [](int fd) { ScriptedServer::waitForClose(fd); };
}

// Plays the relay's end of a UDP association. The port is read back from the open socket instead
// of being fixed, so tests do not compete for one number.
struct UdpPeer {
  Socket socket;
  int port = 0;
  UdpPeer() {
    socket = std::move(*Socket::openUDP(AF_INET));
    port = IPEndpoint::fromSocketAddress(*socket.localAddress())->port;
  }
};

Bytes successReply(std::uint16_t port) {
  return {0x05,
          0x00,
          0x00,
          0x01,
          127,
          0,
          0,
          1,
          static_cast<std::uint8_t>(port >> 8),
          static_cast<std::uint8_t>(port & 0xFF)};
}

// An empty proxy address gives a null pointer, so the result has to be checked before it is used.
TEST(NewDialer, EmptyAddressGivesNoDialerAndDefaultsOtherwise) {
  EXPECT_EQ(newDialer(""), nullptr);
  auto dialer = newDialer("127.0.0.1:1080");
  ASSERT_NE(dialer, nullptr);
  EXPECT_EQ(dialer->proxyAddr, "127.0.0.1:1080");
  EXPECT_EQ(dialer->connectionTimeout, 30s);
}

TEST(DialContext, NothingListeningIsAProxyConnectionError) {
  // Nobody listens on this port, so the local system refuses the connect at once.
  auto dialer = newDialer("127.0.0.1:" + std::to_string(test::freeTcpPort()));
  auto conn = dialer->dialContext(Context(), "tcp", "example.com:443");
  ASSERT_FALSE(conn);
  // The error kind can still be matched under the text added around it, so callers need not
  // compare messages.
  EXPECT_TRUE(is(conn.error(), ErrProxyConnection));
  EXPECT_TRUE(conn.error().message().starts_with("SOCKS5 proxy connection error: dial tcp "));
  EXPECT_TRUE(conn.error().message().ends_with("connect: connection refused")) << conn.error().message();
}

TEST(DialContext, UnknownNetworkOpensNothing) {
  ScriptedServer server(silent());
  auto dialer = newDialer(server.address());
  // Network names are case-sensitive, and an empty one has no default. The count of zero accepted
  // connections below shows that the name is checked before the proxy is contacted.
  for (const char* network : {"unix", "TCP", "ip", ""}) {
    auto conn = dialer->dialContext(Context(), network, "example.com:443");
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().message(), std::string("SOCKS5 command failed: ") + network);
  }
  EXPECT_EQ(server.accepted(), 0);
}

TEST(DialContext, CancelledContextFailsTheConnect) {
  ScriptedServer server(silent());
  auto dialer = newDialer(server.address());
  Context ctx;
  // Cancelled before the call, so the result depends on no timing, and the failure belongs to the
  // connect, not to the handshake.
  ctx.cancel();
  auto conn = dialer->dialContext(ctx, "tcp", "example.com:443");
  ASSERT_FALSE(conn);
  EXPECT_TRUE(is(conn.error(), ErrProxyConnection));
  EXPECT_EQ(conn.error().message(),
            "SOCKS5 proxy connection error: dial tcp " + server.address() + ": operation was canceled");
}

TEST(DialContext, CancelAbortsABlockedGreetingAtOnce) {
  // Cancel once the greeting has arrived: the client is then past its connect
  // and waiting for the answer. (Cancelling on accept alone raced the client's
  // connect, which can still be polling when the server accepts.)
  std::atomic<bool> greeted{false};
  ScriptedServer server([&](int fd) {
    Bytes in;
    if (ScriptedServer::readBytes(fd, in, 3)) greeted = true;
    ScriptedServer::waitForClose(fd);
  });
  auto dialer = newDialer(server.address());
  Context ctx;
  // The test's own thread is blocked in dialContext, so another one has to cancel. It is declared
  // after the flag and the context it uses, and is therefore joined before they are destroyed.
  std::jthread canceller([&] {
    while (!greeted) std::this_thread::sleep_for(1ms);
    ctx.cancel();
  });
  auto started = Clock::now();
  auto conn = dialer->dialContext(ctx, "tcp", "example.com:443");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "SOCKS5 handshake error: read handshake: context canceled");
  // The default connection timeout is 30 s, so a read that ignored the cancel would run past this
  // bound of 10 s.
  EXPECT_LT(Clock::now() - started, kPrompt);
}

TEST(DialContext, SilentProxyIsBoundedByTheCallerDeadline) {
  ScriptedServer server(silent());
  auto dialer = newDialer(server.address());
  auto started = Clock::now();
  // With the connection timeout still at its default of 30 s, only the caller's 200 ms can end the
  // wait within the bound.
  auto conn = dialer->dialContext(Context().withTimeout(200ms), "tcp", "example.com:443");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "SOCKS5 handshake error: read handshake: i/o timeout");
  EXPECT_LT(Clock::now() - started, kPrompt);
}

TEST(DialContext, SilentProxyWithoutCallerDeadlineIsBoundedByTheConnectionTimeout) {
  ScriptedServer server(silent());
  auto dialer = newDialer(server.address());
  // The context below has no deadline, which leaves this field as the only limit on the wait.
  dialer->connectionTimeout = 200ms;
  auto started = Clock::now();
  auto conn = dialer->dialContext(Context(), "tcp", "example.com:443");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "SOCKS5 handshake error: read handshake: i/o timeout");
  EXPECT_LT(Clock::now() - started, kPrompt);

  // A proxy that greets but never answers the command is bounded the same way.
  ScriptedServer mute([](int fd) {
    Bytes in;
    if (ScriptedServer::readBytes(fd, in, 3) && ScriptedServer::writeBytes(fd, {0x05, 0x00})) {
      ScriptedServer::waitForClose(fd);
    }
  });
  auto other = newDialer(mute.address());
  other->connectionTimeout = 200ms;
  conn = other->dialContext(Context(), "tcp", "example.com:443");
  ASSERT_FALSE(conn);
  // The greeting went through, so the timeout is reported under the command step instead of the
  // handshake.
  EXPECT_EQ(conn.error().message(), "send CONNECT command: read header: i/o timeout");
}

TEST(DialContext, RefusedConnectClosesTheStream) {
  // Set only once waitForClose returns. A failed dial hands the caller no stream to close, so the
  // dialer has to close it, and the future shows that it did.
  auto closedByClient = std::make_shared<std::promise<void>>();
  ScriptedServer server([closedByClient](int fd) {
    Bytes in;
    if (!ScriptedServer::readBytes(fd, in, 3) || !ScriptedServer::writeBytes(fd, {0x05, 0x00})) return;
    if (!ScriptedServer::readBytes(fd, in, 10)) return;
    // The second byte is the reply code; 05 means connection refused.
    ScriptedServer::writeBytes(fd, {0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    ScriptedServer::waitForClose(fd);
    closedByClient->set_value();
  });
  auto dialer = newDialer(server.address());
  // A dotted IPv4 target keeps the request at the ten bytes the server reads. A name such as
  // example.com would make it 4 + 1 + 11 + 2 = 18.
  auto conn = dialer->dialContext(Context(), "tcp", "10.0.0.1:80");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "send CONNECT command: connection refused");
  // The numeric code can be recovered from the returned error, so a caller can tell refusals apart
  // without reading the message.
  auto reply = Socks5ReplyError::from(conn.error());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, 0x05);
  EXPECT_EQ(closedByClient->get_future().wait_for(kPrompt), std::future_status::ready);
}

TEST(DialContext, BadTargetAddressIsACommandError) {
  ScriptedServer server(replyWith(successReply(0)));
  auto dialer = newDialer(server.address());
  // A port has 16 bits, at most 65535, so 99999 fails while the request is being encoded and the
  // server's ready success reply plays no part. The error also shows that tcp4 is taken as a
  // network name.
  auto conn = dialer->dialContext(Context(), "tcp4", "example.com:99999");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "send CONNECT command: encode address: invalid port: 99999");
}

TEST(DialContext, ReturnedStreamCarriesTheTunnelAndTheCallerDeadline) {
  // After the reply the scripted server sends "hi" as if from the target.
  ScriptedServer server([](int fd) {
    Bytes in;
    if (!ScriptedServer::readBytes(fd, in, 3) || !ScriptedServer::writeBytes(fd, {0x05, 0x00})) return;
    if (!ScriptedServer::readBytes(fd, in, 10)) return;
    Bytes reply = successReply(1);
    // The two payload bytes leave in the same write as the reply. A dialer that read beyond the
    // ten reply bytes would swallow them, and the readExact below would not get them.
    reply.push_back('h');
    reply.push_back('i');
    ScriptedServer::writeBytes(fd, reply);
    ScriptedServer::waitForClose(fd);
  });
  auto dialer = newDialer(server.address());
  auto deadline = Clock::now() + 300ms;
  auto conn = dialer->dialTCP(Context().withDeadline(deadline), "1.2.3.4:443");
  ASSERT_TRUE(conn) << conn.error().message();
  Bytes buffer(2);
  // The call returns an error value that tests true when set, so ASSERT_FALSE stands for success
  // here, as it does for close in the tests below.
  ASSERT_FALSE((*conn)->socket().readExact(buffer));
  EXPECT_EQ(buffer, (Bytes{'h', 'i'}));

  while (Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // The caller's deadline stays on the stream after the dial. Once it has passed both directions
  // fail, even the write, which the open connection could otherwise take.
  auto read = (*conn)->read(buffer);
  ASSERT_FALSE(read);
  EXPECT_TRUE(is(read.error(), ErrIOTimeout));
  auto write = (*conn)->write(buffer);
  ASSERT_FALSE(write);
  EXPECT_TRUE(is(write.error(), ErrIOTimeout));

  // Handing the descriptor over leaves it open for the new owner.
  int fd = (*conn)->release();
  EXPECT_GE(fd, 0);
  // The stream has given up its descriptor, so closing it is now up to the test.
  EXPECT_EQ((*conn)->fd(), -1);
  EXPECT_EQ(::close(fd), 0);
}

TEST(DialContext, StreamWithoutCallerDeadlineHasNone) {
  ScriptedServer server(replyWith(successReply(1)));
  auto dialer = newDialer(server.address());
  // This limit covers only the setup. If it stayed on the socket, a long-lived tunnel would break
  // 100 ms after the dial.
  dialer->connectionTimeout = 100ms;
  auto conn = dialer->dialTCP(Context(), "1.2.3.4:443");
  ASSERT_TRUE(conn) << conn.error().message();
  EXPECT_FALSE((*conn)->socket().readDeadline());
  EXPECT_FALSE((*conn)->socket().writeDeadline());
}

TEST(UDPAssociation, RequestBytesRelayAddressAndDatagramsBothWays) {
  UdpPeer relay;
  auto request = std::make_shared<std::promise<Bytes>>();
  // The reply names the test's own UDP socket as the relay, so the datagrams of the association
  // arrive there.
  ScriptedServer server(replyWith(successReply(static_cast<std::uint16_t>(relay.port)), 10, request));
  auto dialer = newDialer(server.address());
  auto conn = dialer->dialUDP(Context());
  ASSERT_TRUE(conn) << conn.error().message();
  // Command 03 is UDP ASSOCIATE. The zero address and port mean that the client does not say in
  // advance where it will send from.
  EXPECT_EQ(request->get_future().get(), (Bytes{0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(addrString((*conn)->proxyAddr()), "127.0.0.1:" + std::to_string(relay.port));
  // Each datagram names its own destination, so the association has no single remote address.
  EXPECT_FALSE((*conn)->remoteAddr());

  auto sent = (*conn)->writeTo(Bytes{1, 2, 3, 4, 5}, IPEndpoint::v4({1, 2, 3, 4}, 443));
  ASSERT_TRUE(sent) << sent.error().message();
  // The count covers the payload alone, not the 10 + 5 = 15 bytes that go to the relay.
  EXPECT_EQ(*sent, 5u);
  // A datagram that never arrives then fails the test instead of hanging it.
  relay.socket.setReadDeadline(Clock::now() + kPrompt);
  Bytes datagram(100);
  SocketAddress client;
  auto got = relay.socket.receiveFrom(datagram, client);
  ASSERT_TRUE(got);
  datagram.resize(*got);
  // Two reserved bytes, fragment number 0, type 1, the address, port 443 as 01 BB, then the
  // payload.
  EXPECT_EQ(datagram, (Bytes{0, 0, 0, 0x01, 1, 2, 3, 4, 0x01, 0xBB, 1, 2, 3, 4, 5}));

  // A malformed datagram fails one read only; a long payload is cut to the buffer.
  ASSERT_TRUE(relay.socket.sendTo(Bytes{0, 0, 1, 1, 1, 2, 3, 4, 0, 1}, client));
  Bytes reply = {0, 0, 0, 0x01, 9, 8, 7, 6, 0x00, 0x35};
  // The payload is 100 bytes and the buffer below holds 60, so n must report the 60 that were
  // stored.
  reply.resize(reply.size() + 100, 0x42);
  ASSERT_TRUE(relay.socket.sendTo(reply, client));
  (*conn)->setReadDeadline(Clock::now() + kPrompt);
  Bytes buffer(60);
  auto bad = (*conn)->readFrom(buffer);
  ASSERT_FALSE(bad);
  // The third byte of the first datagram, its fragment number, is 1. The next read still gets the
  // datagram queued behind it.
  EXPECT_EQ(bad.error().message(), "parse packet: fragmentation not supported");
  auto good = (*conn)->readFrom(buffer);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->n, 60u);
  EXPECT_EQ(addrString(good->from), "9.8.7.6:53");
  EXPECT_EQ(buffer, Bytes(60, 0x42));

  // Plain read and write carry no address, so on a UDP association they fail and name the call to
  // use.
  EXPECT_EQ((*conn)->read(buffer).error().message(), "socks5: use ReadFrom for UDP");
  EXPECT_EQ((*conn)->write(buffer).error().message(), "socks5: use WriteTo for UDP");
  EXPECT_FALSE((*conn)->close());
}

TEST(UDPAssociation, DomainBoundAddressIsResolvedOnce) {
  UdpPeer relay;
  // Type 3 is a name: a length of 9, then the characters of 127.0.0.1. It looks like an address
  // but arrives as text, so the dialer has to resolve it.
  Bytes reply = {0x05,
                 0x00,
                 0x00,
                 0x03,
                 9,
                 '1',
                 '2',
                 '7',
                 '.',
                 '0',
                 '.',
                 '0',
                 '.',
                 '1',
                 static_cast<std::uint8_t>(relay.port >> 8),
                 static_cast<std::uint8_t>(relay.port & 0xFF)};
  ScriptedServer server(replyWith(reply));
  auto dialer = newDialer(server.address());
  auto conn = dialer->dialUDP(Context());
  ASSERT_TRUE(conn) << conn.error().message();
  EXPECT_EQ(addrString((*conn)->proxyAddr()), "127.0.0.1:" + std::to_string(relay.port));
  ASSERT_TRUE((*conn)->writeTo(Bytes{7}, DomainAddr{"example.com", 80}));
  relay.socket.setReadDeadline(Clock::now() + kPrompt);
  Bytes datagram(100);
  SocketAddress from;
  auto got = relay.socket.receiveFrom(datagram, from);
  ASSERT_TRUE(got);
  // Three bytes for the reserved field and fragment number, two for type and length, eleven for
  // the name, two for the port, one of payload: 19. The target name goes to the relay unresolved.
  EXPECT_EQ(*got, 3u + 2u + 11u + 2u + 1u);
}

TEST(UDPAssociation, UnresolvableBoundNameFailsWithTheResolveStep) {
  // The proxy accepts the command but names a relay that cannot be looked up, so the dial fails
  // even after a success reply.
  Bytes reply = {0x05, 0x00, 0x00, 0x03, 7, 'b', 'a', 'd', '.', 'i', 'n', 'v', 0, 1};
  ScriptedServer server(replyWith(reply));
  auto dialer = newDialer(server.address());
  auto conn = dialer->dialUDP(Context());
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().message().starts_with("resolve proxy address: lookup bad.inv")) << conn.error().message();
}

TEST(UDPAssociation, CloseAndCancellationWakeABlockedRead) {
  UdpPeer relay;
  ScriptedServer server(replyWith(successReply(static_cast<std::uint16_t>(relay.port))));
  auto dialer = newDialer(server.address());
  auto conn = dialer->dialUDP(Context());
  ASSERT_TRUE(conn);

  Context ctx;
  // The pause gives the read below time to block. The relay sends nothing, so only the cancel can
  // end it.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.cancel();
  });
  Bytes buffer(10);
  auto cancelled = (*conn)->readFrom(buffer, &ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "read from proxy: context canceled");

  std::jthread closer([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE((*conn)->close());
  });
  // This read has no context and waits until the other thread closes the association. It also
  // shows that the earlier cancel ended one read and left the association open.
  auto closed = (*conn)->readFrom(buffer);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(is(closed.error(), ErrSocketClosed));
}

TEST(DialPacketContext, ConcurrentFirstCallsMakeOneAssociation) {
  UdpPeer relay;
  ScriptedServer server(replyWith(successReply(static_cast<std::uint16_t>(relay.port))));
  auto dialer = newDialer(server.address());
  // Sized before the threads start, so no slot moves, and each thread writes only its own; no lock
  // is needed.
  std::vector<std::shared_ptr<UDPConn>> got(8);
  {
    // Leaving this block joins all eight callers before the slots are compared.
    std::vector<std::jthread> callers;
    for (auto& slot : got) {
      callers.emplace_back([&] {
        auto conn = dialer->dialPacketContext(Context());
        if (conn) slot = *conn;
      });
    }
  }
  for (const auto& conn : got) {
    ASSERT_NE(conn, nullptr);
    // Equal pointers mean that the callers share one association object; the single accepted
    // connection confirms it from the proxy's side.
    EXPECT_EQ(conn, got[0]);
  }
  EXPECT_EQ(server.accepted(), 1);

  EXPECT_FALSE(dialer->close());
  // Closing twice is allowed, and the second call reports no error either.
  EXPECT_FALSE(dialer->close());
  auto after = dialer->dialPacketContext(Context());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "dialer closed");
  // The association was closed with the Dialer.
  EXPECT_FALSE(got[0]->writeTo(Bytes{1}, IPEndpoint::v4({1, 1, 1, 1}, 1)));
}

TEST(DialPacketContext, AFailedFirstAttemptIsFinal) {
  ScriptedServer server(replyWith(successReply(1)));
  auto dialer = newDialer(server.address());
  Context cancelled;
  cancelled.cancel();
  auto first = dialer->dialPacketContext(cancelled);
  ASSERT_FALSE(first);
  EXPECT_TRUE(is(first.error(), ErrContextCanceled));
  // This context is live, yet the call returns the first attempt's error. The server has accepted
  // nothing, so no retry took place, and a new attempt needs a new Dialer.
  auto later = dialer->dialPacketContext(Context());
  ASSERT_FALSE(later);
  EXPECT_TRUE(is(later.error(), ErrContextCanceled));
  EXPECT_EQ(server.accepted(), 0);

  EXPECT_FALSE(dialer->close());
  // After close, the closed state takes the place of the remembered error.
  EXPECT_EQ(dialer->dialPacketContext(Context()).error().message(), "dialer closed");
}

TEST(DialPacketContext, StepErrorsCarryTheirPrefix) {
  auto nobody = newDialer("127.0.0.1:" + std::to_string(test::freeTcpPort()));
  auto conn = nobody->dialPacketContext(Context());
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().message().starts_with("control connection: SOCKS5 proxy connection error: "));
  EXPECT_TRUE(is(conn.error(), ErrProxyConnection));

  // Reply code 07 means command not supported.
  ScriptedServer refusing(replyWith({0x05, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  auto dialer = newDialer(refusing.address());
  EXPECT_EQ(dialer->dialPacketContext(Context()).error().message(), "UDP associate: command not supported");
  // The same refusal met through dialContext carries another prefix, because the network name udp
  // selects the command there.
  auto direct = newDialer(refusing.address());
  EXPECT_EQ(direct->dialContext(Context(), "udp", "x:1").error().message(),
            "send UDP ASSOCIATE command: command not supported");
}

}  // namespace
}  // namespace quorlix::socks5
