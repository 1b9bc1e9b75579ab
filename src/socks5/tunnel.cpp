/*
 * Connects to the proxy, greets it and, for a tunnel, sends CONNECT on the same socket. openTunnel
 * starts from the stream that openControlStream has greeted, so the deadline set there also covers
 * the CONNECT request; it is replaced once the proxy has accepted.
 */
#include "socks5/tunnel.hpp"

#include <sys/socket.h>

#include <chrono>
#include <string>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/errors.hpp"
#include "socks5/messages.hpp"
#include "socks5/stream.hpp"

namespace quorlix::socks5 {
namespace {

// The connect error as the reason after "dial tcp ADDR: ".
std::string connectReason(const Error& err) {
  if (is(err, ErrContextCanceled)) return "operation was canceled";
  if (is(err, ErrDeadlineExceeded)) return "i/o timeout";
  return err.message();
}

}  // namespace

Result<Socket> openControlStream(const Context& ctx, const IPEndpoint& proxy, std::chrono::nanoseconds connectTimeout) {
  // Bounds the connect alone; the handshake below runs under ctx and the socket's own deadline.
  const Context bounded = ctx.withTimeout(connectTimeout);
  auto socket = Socket::connectTCP(bounded, proxy.toSocketAddress(proxy.isIPv4 ? AF_INET : AF_INET6));
  if (!socket) {
    // The reason in the words of a dial; the connect error stays its cause.
    const Error& err = socket.error();
    return fail(
        detail(ErrProxyConnection, classed(err, fmt::format("dial tcp {}: {}", proxy.toString(), connectReason(err)))));
  }
  // Without a deadline in ctx the time is counted afresh from here: with a connectTimeout of 5 s,
  // a connect that took 4 s still leaves 5 s for the handshake and the request after it.
  socket->setDeadline(ctx.deadline() ? ctx.deadline() : Deadline(Clock::now() + connectTimeout));
  SocketStream stream(*socket, &ctx);
  if (Error err = handshake(stream)) return fail(wrap("SOCKS5 handshake error", err));
  return socket;
}

Result<Socket> openTunnel(const Context& ctx, const IPEndpoint& proxy, const Addr& destination,
                          std::chrono::nanoseconds connectTimeout) {
  auto socket = openControlStream(ctx, proxy, connectTimeout);
  if (!socket) return socket;
  SocketStream stream(*socket, &ctx);
  if (auto reply = sendCommand(stream, kCmdConnect, destination); !reply) {
    return fail(wrap("send CONNECT command", reply.error()));
  }
  // Drops the provisional deadline; left in place, it would cut off the tunnel's own traffic when
  // ctx has none.
  socket->setDeadline(ctx.deadline());
  return socket;
}

}  // namespace quorlix::socks5
