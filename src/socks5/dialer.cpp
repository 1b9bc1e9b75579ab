#include "socks5/dialer.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/host_lookup.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/conn.hpp"
#include "socks5/errors.hpp"
#include "socks5/messages.hpp"
#include "socks5/stream.hpp"
#include "socks5/udp_conn.hpp"

namespace quorlix::socks5 {
namespace {

// The connect error as the reason after "dial tcp ADDR: ".
std::string connectReason(const Error& err) {
  if (is(err, ErrContextCanceled)) return "operation was canceled";
  if (is(err, ErrDeadlineExceeded)) return "i/o timeout";
  return err.message();
}

// A datagram socket on all local addresses: dual-stack where IPv6 exists.
Result<Socket> openLocalUDP() {
  auto socket = Socket::openUDP(AF_INET6);
  if (socket) return socket;
  int errnum = socket.error().sysErrno();
  if (errnum == EAFNOSUPPORT || errnum == EADDRNOTAVAIL) return Socket::openUDP(AF_INET);
  return socket;
}

Result<IPEndpoint> relayEndpoint(const Context& ctx, const Addr& bound) {
  if (const auto* ip = std::get_if<IPEndpoint>(&bound)) return *ip;
  const auto& domain = std::get<DomainAddr>(bound);
  auto addresses = lookupHost(ctx, domain.host, std::to_string(domain.port), SOCK_DGRAM);
  if (!addresses) return fail(addresses.error());
  return IPEndpoint::fromSocketAddress(addresses->front());
}

}  // namespace

std::unique_ptr<Dialer> newDialer(std::string proxyAddr) {
  if (proxyAddr.empty()) return nullptr;
  return std::make_unique<Dialer>(std::move(proxyAddr));
}

// A destructor has nobody to hand a close error to; close() first to see it.
Dialer::~Dialer() { (void)close(); }

Result<std::unique_ptr<Conn>> Dialer::dialContext(const Context& ctx, std::string_view network,
                                                  std::string_view address) {
  if (network == "tcp" || network == "tcp4" || network == "tcp6") {
    auto stream = dialTCP(ctx, address);
    if (!stream) return fail(stream.error());
    return std::unique_ptr<Conn>(std::move(*stream));
  }
  if (network == "udp" || network == "udp4" || network == "udp6") {
    auto association = dialUDP(ctx);
    if (!association) return fail(association.error());
    return std::unique_ptr<Conn>(std::move(*association));
  }
  return fail(Error::plain(fmt::format("SOCKS5 command failed: {}", network)));
}

Result<Socket> Dialer::connectProxy(const Context& ctx) {
  const std::string prefix = fmt::format("dial tcp {}: ", proxyAddr);
  // The lookup and the connect are bounded by the time-out (or the caller, if sooner).
  Context bounded = ctx.withTimeout(connectionTimeout);
  std::vector<SocketAddress> addresses;
  if (endpoint_) {
    addresses.push_back(endpoint_->toSocketAddress(endpoint_->isIPv4 ? AF_INET : AF_INET6));
  } else {
    auto split = splitHostPort(proxyAddr);
    if (!split) return fail(detail(ErrProxyConnection, prefix + "missing port in address"));
    auto found = lookupHost(bounded, split->host, split->port, SOCK_STREAM);
    if (!found) return fail(detail(ErrProxyConnection, prefix + found.error().message()));
    addresses = std::move(*found);
  }

  Error last;
  for (const auto& address : addresses) {
    auto socket = Socket::connectTCP(bounded, address);
    if (socket) return socket;
    last = socket.error();
    if (bounded.cancelled()) break;
  }
  // The reason in the words of a dial; the connect error stays its cause.
  return fail(detail(ErrProxyConnection, classed(last, prefix + connectReason(last))));
}

Result<Socket> Dialer::setupControlConn(const Context& ctx) {
  auto socket = connectProxy(ctx);
  if (!socket) return socket;
  // Without a caller deadline a silent proxy would hold the exchange forever.
  socket->setDeadline(ctx.deadline() ? ctx.deadline() : Deadline(Clock::now() + connectionTimeout));
  SocketStream stream(*socket, &ctx);
  if (Error err = handshake(stream)) {
    (void)socket->close();  // the handshake's failure is the one to report
    return fail(wrap("SOCKS5 handshake error", err));
  }
  return socket;
}

Result<std::unique_ptr<StreamConn>> Dialer::dialTCP(const Context& ctx, std::string_view address) {
  auto socket = setupControlConn(ctx);
  if (!socket) return fail(socket.error());
  SocketStream stream(*socket, &ctx);
  if (auto reply = sendCommand(stream, kCmdConnect, address); !reply) {
    (void)socket->close();  // the command's failure is the one to report
    return fail(wrap("send CONNECT command", reply.error()));
  }
  socket->setDeadline(ctx.deadline());
  return std::make_unique<StreamConn>(std::move(*socket));
}

std::expected<std::unique_ptr<UDPConn>, Dialer::AssociationFailure> Dialer::makeAssociation(const Context& ctx) {
  using Failure = std::unexpected<AssociationFailure>;
  auto control = setupControlConn(ctx);
  if (!control) return Failure({1, control.error()});
  SocketStream stream(*control, &ctx);
  auto bound = sendCommand(stream, kCmdUDPAssociate, "0.0.0.0:0");
  // On a failure below, the failed step is the error to report, not a close.
  if (!bound) {
    (void)control->close();
    return Failure({2, bound.error()});
  }
  control->setDeadline(ctx.deadline());
  auto socket = openLocalUDP();
  if (!socket) {
    (void)control->close();
    return Failure({3, socket.error()});
  }
  auto relay = relayEndpoint(ctx.withTimeout(connectionTimeout), *bound);  // a relay named by the proxy
  if (!relay) {
    (void)control->close();
    (void)socket->close();
    return Failure({4, relay.error()});
  }
  return std::make_unique<UDPConn>(std::move(*socket), *relay, std::move(*control));
}

Result<std::unique_ptr<UDPConn>> Dialer::dialUDP(const Context& ctx) {
  auto association = makeAssociation(ctx);
  if (association) return std::move(*association);
  const auto& [step, err] = association.error();
  switch (step) {
    case 1:
      return fail(err);
    case 2:
      return fail(wrap("send UDP ASSOCIATE command", err));
    case 3:
      return fail(wrap("SOCKS5 UDP listen error", err));
    default:
      return fail(wrap("resolve proxy address", err));
  }
}

Result<std::shared_ptr<UDPConn>> Dialer::dialPacketContext(const Context& ctx) {
  std::call_once(packetOnce_, [&] {
    if (ctx.cancelled()) {
      packetErr_ = ctx.err();
      return;
    }
    auto association = makeAssociation(ctx);
    if (!association) {
      const auto& [step, err] = association.error();
      switch (step) {
        case 1:
          packetErr_ = wrap("control connection", err);
          break;
        case 2:
          packetErr_ = wrap("UDP associate", err);
          break;
        case 3:
          packetErr_ = wrap("SOCKS5 UDP listen error", err);
          break;
        default:
          packetErr_ = wrap("resolve proxy address", err);
          break;
      }
      return;
    }
    std::shared_ptr<UDPConn> made = std::move(*association);
    std::lock_guard lock(mu_);
    // Made while Close ran: it would never be handed out, so release it now.
    if (closed_) {
      (void)made->close();  // nobody asked for it any more, so nobody hears of its close
    } else {
      packetConn_ = std::move(made);
    }
  });
  std::lock_guard lock(mu_);
  if (closed_) return fail(Error::plain("dialer closed"));
  if (packetConn_) return packetConn_;
  return fail(packetErr_);
}

Error Dialer::close() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  closed_ = true;
  Error err;
  if (packetConn_) {
    err = packetConn_->close();
    packetConn_.reset();
  }
  return err;
}

}  // namespace quorlix::socks5
