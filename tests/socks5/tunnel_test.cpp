// CONNECT tunnels and UDP associations against scripted servers, for the
// faults and exact bytes that no real SOCKS5 server produces on demand.
#include "socks5/tunnel.hpp"

#include <poll.h>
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
#include "socks5/association.hpp"
#include "socks5/errors.hpp"

namespace quorlix::socks5 {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;
using testing::Bytes;

// Generous: only a hang fails these bounds, never a slow machine.
constexpr auto kPrompt = 10s;
// The connection time-out where a test does not look at it.
constexpr auto kConnect = 30s;

// Serves tests whose server never reads a request. As a domain it encodes to 18 bytes (4 of
// header, 1 of length, 11 of name, 2 of port), more than the 10 that replyWith reads unless told
// otherwise.
const Addr kExampleTarget = DomainAddr{"example.com", 443};

IPEndpoint endpointOf(int port) { return IPEndpoint::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(port)); }
IPEndpoint endpointOf(const ScriptedServer& server) { return endpointOf(server.port()); }

// Answers the greeting, reads a request of `requestSize` bytes, sends `reply`,
// then holds the connection until the client closes it.
ScriptedServer::Handler replyWith(Bytes reply, std::size_t requestSize = 10,
                                  std::shared_ptr<std::promise<Bytes>> request = nullptr) {
  // Captures by copy, because the handler runs after this function has returned; the copied
  // shared_ptr keeps the promise alive for as long as the handler exists.
  return [=](int fd) {
    Bytes in;
    if (!ScriptedServer::readBytes(fd, in, 3) || !ScriptedServer::writeBytes(fd, {0x05, 0x00})) return;
    in.clear();
    // Ten bytes is a request with an IPv4 address: four of header, four of address, two of port. A
    // target of another type needs its own requestSize.
    if (!ScriptedServer::readBytes(fd, in, requestSize)) return;
    // Fulfilled before the reply is written, so once the client has opened successfully the
    // request is there to get. A promise takes one value only: a handler given one can serve a
    // single connection.
    if (request) request->set_value(in);
    ScriptedServer::writeBytes(fd, reply);
    ScriptedServer::waitForClose(fd);
  };
}

// Accepts and never says a word.
ScriptedServer::Handler silent() {
  return [](int fd) { ScriptedServer::waitForClose(fd); };
}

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

TEST(OpenTunnel, NothingListeningIsAProxyConnectionError) {
  auto tunnel = openTunnel(Context(), endpointOf(test::freeTcpPort()), kExampleTarget, kConnect);
  ASSERT_FALSE(tunnel);
  EXPECT_TRUE(is(tunnel.error(), ErrProxyConnection));
  EXPECT_TRUE(tunnel.error().message().starts_with("SOCKS5 proxy connection error: dial tcp 127.0.0.1:"));
  EXPECT_TRUE(tunnel.error().message().ends_with("connect: connection refused")) << tunnel.error().message();
}

TEST(OpenTunnel, CancelledContextFailsTheConnect) {
  ScriptedServer server(silent());
  Context ctx;
  ctx.cancel();
  auto tunnel = openTunnel(ctx, endpointOf(server), kExampleTarget, kConnect);
  ASSERT_FALSE(tunnel);
  EXPECT_TRUE(is(tunnel.error(), ErrProxyConnection));
  EXPECT_EQ(tunnel.error().message(),
            "SOCKS5 proxy connection error: dial tcp " + server.address() + ": operation was canceled");
}

TEST(OpenTunnel, CancelAbortsABlockedGreetingAtOnce) {
  // Cancel once the greeting has arrived: the client is then past its connect
  // and waiting for the answer. (Cancelling on accept alone raced the client's
  // connect, which can still be polling when the server accepts.)
  std::atomic<bool> greeted{false};
  // The handler and the canceller both use greeted by reference; it is declared ahead of them and
  // so is destroyed after them.
  ScriptedServer server([&](int fd) {
    Bytes in;
    if (ScriptedServer::readBytes(fd, in, 3)) greeted = true;
    ScriptedServer::waitForClose(fd);
  });
  Context ctx;
  // Being a jthread, it joins when the test ends, and being declared after ctx it does so before
  // ctx goes away.
  std::jthread canceller([&] {
    while (!greeted) std::this_thread::sleep_for(1ms);
    ctx.cancel();
  });
  auto started = Clock::now();
  auto tunnel = openTunnel(ctx, endpointOf(server), kExampleTarget, kConnect);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message(), "SOCKS5 handshake error: read handshake: context canceled");
  // Tells a real abort from a time-out: had the cancel been ignored, the wait could last the 30 s
  // of kConnect, far past the 10 s of kPrompt.
  EXPECT_LT(Clock::now() - started, kPrompt);
}

TEST(OpenTunnel, SilentProxyIsBoundedByTheCallerDeadline) {
  ScriptedServer server(silent());
  auto started = Clock::now();
  auto tunnel = openTunnel(Context().withTimeout(200ms), endpointOf(server), kExampleTarget, kConnect);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message(), "SOCKS5 handshake error: read handshake: i/o timeout");
  EXPECT_LT(Clock::now() - started, kPrompt);
}

TEST(OpenTunnel, SilentProxyWithoutCallerDeadlineIsBoundedByTheConnectionTimeout) {
  ScriptedServer server(silent());
  auto started = Clock::now();
  // The context has no deadline here, so the 200 ms argument must cover the handshake as well as
  // the TCP connect, which succeeds.
  auto tunnel = openTunnel(Context(), endpointOf(server), kExampleTarget, 200ms);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message(), "SOCKS5 handshake error: read handshake: i/o timeout");
  EXPECT_LT(Clock::now() - started, kPrompt);

  // A proxy that greets but never answers the command is bounded the same way.
  ScriptedServer mute([](int fd) {
    Bytes in;
    if (ScriptedServer::readBytes(fd, in, 3) && ScriptedServer::writeBytes(fd, {0x05, 0x00})) {
      ScriptedServer::waitForClose(fd);
    }
  });
  tunnel = openTunnel(Context(), endpointOf(mute), kExampleTarget, 200ms);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message(), "send CONNECT command: read header: i/o timeout");
}

TEST(OpenTunnel, RefusedConnectClosesTheStream) {
  auto closedByClient = std::make_shared<std::promise<void>>();
  ScriptedServer server([closedByClient](int fd) {
    Bytes in;
    if (!ScriptedServer::readBytes(fd, in, 3) || !ScriptedServer::writeBytes(fd, {0x05, 0x00})) return;
    if (!ScriptedServer::readBytes(fd, in, 10)) return;
    ScriptedServer::writeBytes(fd, {0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    ScriptedServer::waitForClose(fd);
    closedByClient->set_value();
  });
  auto tunnel = openTunnel(Context(), endpointOf(server), IPEndpoint::v4({10, 0, 0, 1}, 80), kConnect);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message(), "send CONNECT command: connection refused");
  auto reply = Socks5ReplyError::from(tunnel.error());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, 0x05);
  // tunnel holds only an error and is still in scope, so nothing in the test closes the
  // connection; the promise is fulfilled in time only if openTunnel closed the stream on its
  // failure path.
  EXPECT_EQ(closedByClient->get_future().wait_for(kPrompt), std::future_status::ready);
}

TEST(OpenTunnel, AnUnencodableTargetIsACommandError) {
  ScriptedServer server(replyWith(successReply(0)));
  // The name's length travels in one byte, so 256 characters is the shortest name that cannot be
  // encoded. The fault belongs to the command step and carries that prefix.
  auto tunnel = openTunnel(Context(), endpointOf(server), DomainAddr{std::string(256, 'a'), 80}, kConnect);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().message(), "send CONNECT command: encode address: hostname exceeds 255 bytes");
}

TEST(OpenTunnel, SendsTheTargetAsItsAddressAndCarriesTheTunnelAndTheCallerDeadline) {
  // After the reply the scripted server sends "hi" as if from the target.
  auto request = std::make_shared<std::promise<Bytes>>();
  ScriptedServer server([request](int fd) {
    Bytes in;
    if (!ScriptedServer::readBytes(fd, in, 3) || !ScriptedServer::writeBytes(fd, {0x05, 0x00})) return;
    in.clear();
    if (!ScriptedServer::readBytes(fd, in, 10)) return;
    request->set_value(in);
    Bytes reply = successReply(1);
    reply.push_back('h');
    reply.push_back('i');
    // Reply and payload leave in one write, so they can reach the client together. An openTunnel
    // that read past the ten reply bytes and dropped the surplus would lose the "hi" expected
    // below.
    ScriptedServer::writeBytes(fd, reply);
    ScriptedServer::waitForClose(fd);
  });
  auto deadline = Clock::now() + 300ms;
  auto tunnel =
      openTunnel(Context().withDeadline(deadline), endpointOf(server), IPEndpoint::v4({1, 2, 3, 4}, 443), kConnect);
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  EXPECT_EQ(request->get_future().get(), (Bytes{0x05, 0x01, 0x00, 0x01, 1, 2, 3, 4, 0x01, 0xBB}));
  Bytes buffer(2);
  // readExact and writeAll return an error that is false on success, whereas readSome returns a
  // result that is true on success; hence the opposite assertions.
  ASSERT_FALSE(tunnel->readExact(buffer));
  EXPECT_EQ(buffer, (Bytes{'h', 'i'}));

  while (Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // The server keeps the connection open, so the read fails by the deadline and not by an end of
  // stream. The two-byte write would fit the socket's buffer; only the expired deadline makes it
  // fail.
  auto read = tunnel->readSome(buffer);
  ASSERT_FALSE(read);
  EXPECT_TRUE(is(read.error(), ErrIOTimeout));
  EXPECT_TRUE(is(tunnel->writeAll(buffer), ErrIOTimeout));

  // Handing the descriptor over leaves it open for the new owner.
  int fd = tunnel->release();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(tunnel->fd(), -1);
  EXPECT_EQ(::close(fd), 0);
}

TEST(OpenTunnel, ATunnelWithoutCallerDeadlineHasNone) {
  ScriptedServer server(replyWith(successReply(1)));
  // The 100 ms limits the opening only. Left on the stream, it would cut off a working tunnel
  // shortly after it was handed out.
  auto tunnel = openTunnel(Context(), endpointOf(server), IPEndpoint::v4({1, 2, 3, 4}, 443), 100ms);
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  EXPECT_FALSE(tunnel->readDeadline());
  EXPECT_FALSE(tunnel->writeDeadline());
}

// Waits until the association's socket has a datagram.
void awaitDatagram(const Association& association) {
  pollfd waiting{association.fd(), POLLIN, 0};
  // poll gives 1 when the socket is readable and 0 when kPrompt runs out. A failed ASSERT returns
  // from this helper alone, so the test goes on to its next line.
  ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kPrompt).count())), 1);
}

TEST(UDPAssociation, RequestBytesRelayAddressAndDatagramsBothWays) {
  UdpPeer relay;
  auto request = std::make_shared<std::promise<Bytes>>();
  ScriptedServer server(replyWith(successReply(static_cast<std::uint16_t>(relay.port)), 10, request));
  auto association = Association::open(Context(), endpointOf(server), kConnect);
  ASSERT_TRUE(association) << association.error().message();
  // Command 3 is UDP ASSOCIATE; the zero address and port say that the client does not announce
  // where its datagrams will come from.
  EXPECT_EQ(request->get_future().get(), (Bytes{0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(association->relay(), endpointOf(relay.port));

  ASSERT_FALSE(association->sendTo(Bytes{1, 2, 3, 4, 5}, IPEndpoint::v4({1, 2, 3, 4}, 443)));
  relay.socket.setReadDeadline(Clock::now() + kPrompt);
  Bytes datagram(100);
  SocketAddress client;
  auto got = relay.socket.receiveFrom(datagram, client);
  ASSERT_TRUE(got);
  datagram.resize(*got);
  EXPECT_EQ(datagram, (Bytes{0, 0, 0, 0x01, 1, 2, 3, 4, 0x01, 0xBB, 1, 2, 3, 4, 5}));

  // A malformed datagram fails one receive only; a long payload is cut to the buffer.
  ASSERT_TRUE(relay.socket.sendTo(Bytes{0, 0, 1, 1, 1, 2, 3, 4, 0, 1}, client));
  Bytes reply = {0, 0, 0, 0x01, 9, 8, 7, 6, 0x00, 0x35};
  reply.resize(reply.size() + 100, 0x42);
  ASSERT_TRUE(relay.socket.sendTo(reply, client));
  Bytes buffer(60);
  awaitDatagram(*association);
  auto bad = association->receive(buffer);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "parse packet: fragmentation not supported");
  awaitDatagram(*association);
  auto good = association->receive(buffer);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->size, 60u);
  EXPECT_EQ(addrString(good->from), "9.8.7.6:53");
  EXPECT_EQ(buffer, Bytes(60, 0x42));
}

TEST(UDPAssociation, ADomainBoundAddressIsResolvedOnce) {
  UdpPeer relay;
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
  auto association = Association::open(Context(), endpointOf(server), kConnect);
  ASSERT_TRUE(association) << association.error().message();
  EXPECT_EQ(association->relay(), endpointOf(relay.port));
}

TEST(UDPAssociation, EachStepsErrorCarriesItsPrefix) {
  auto nobody = Association::open(Context(), endpointOf(test::freeTcpPort()), kConnect);
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().message().starts_with("control connection: SOCKS5 proxy connection error: "));
  EXPECT_TRUE(is(nobody.error(), ErrProxyConnection));

  ScriptedServer refusing(replyWith({0x05, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  auto refused = Association::open(Context(), endpointOf(refusing), kConnect);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "UDP associate: command not supported");

  // Here the proxy accepts, but the relay's name, seven characters long, has to be looked up. Only
  // the start of the message is fixed, as the resolver's wording after it can vary.
  ScriptedServer unresolvable(replyWith({0x05, 0x00, 0x00, 0x03, 7, 'b', 'a', 'd', '.', 'i', 'n', 'v', 0, 1}));
  auto relayless = Association::open(Context(), endpointOf(unresolvable), kConnect);
  ASSERT_FALSE(relayless);
  EXPECT_TRUE(relayless.error().message().starts_with("resolve proxy address: lookup bad.inv"))
      << relayless.error().message();
}

}  // namespace
}  // namespace quorlix::socks5
