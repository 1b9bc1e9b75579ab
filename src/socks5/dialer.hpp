#pragma once
// The SOCKS5 client bound to one proxy address: CONNECT streams through
// dialContext, UDP associations through dialContext("udp") and the one shared
// association of dialPacketContext.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/conn.hpp"
#include "socks5/udp_conn.hpp"

namespace quorlix::socks5 {

class Dialer {
 public:
  // The proxy at host:port, looked up on every connect.
  explicit Dialer(std::string proxyAddr) : proxyAddr(std::move(proxyAddr)) {}
  // The proxy at an address already known: connects to it as it is.
  explicit Dialer(const IPEndpoint& proxy) : proxyAddr(proxy.toString()), endpoint_(proxy) {}
  Dialer(const Dialer&) = delete;
  Dialer& operator=(const Dialer&) = delete;
  ~Dialer();

  // Opens a connection to `address` through the proxy: "tcp", "tcp4" and
  // "tcp6" give a CONNECT stream, "udp", "udp4" and "udp6" a new association.
  // A deadline of ctx stays on the returned stream; cancelling ctx aborts the
  // dial at once but does not touch the connection after it is returned.
  Result<std::unique_ptr<Conn>> dialContext(const Context& ctx, std::string_view network, std::string_view address);
  // The Dialer's one shared association, made on the first call. It stays
  // owned by the Dialer: Close() closes it.
  Result<std::shared_ptr<UDPConn>> dialPacketContext(const Context& ctx);
  // Closes the shared association; later calls do nothing.
  Error close();

  // A greeted stream to the proxy. The connect is bounded by
  // connectionTimeout; the stream carries ctx's deadline, or without one a
  // provisional deadline connectionTimeout ahead that bounds the exchange
  // (the callers below drop it once the reply has been read).
  Result<Socket> setupControlConn(const Context& ctx);
  // The CONNECT path; the returned stream carries the tunnelled bytes.
  Result<std::unique_ptr<StreamConn>> dialTCP(const Context& ctx, std::string_view address);
  // A new UDP association; it serves any target, so it takes none.
  Result<std::unique_ptr<UDPConn>> dialUDP(const Context& ctx);

  const std::string proxyAddr;
  std::chrono::nanoseconds connectionTimeout = std::chrono::seconds(30);

 private:
  struct AssociationFailure {
    int step;  // 1 control stream, 2 command, 3 local socket, 4 relay address
    Error err;
  };
  std::expected<std::unique_ptr<UDPConn>, AssociationFailure> makeAssociation(const Context& ctx);
  Result<Socket> connectProxy(const Context& ctx);

  std::optional<IPEndpoint> endpoint_;  // set: no look-up of proxyAddr
  std::shared_ptr<UDPConn> packetConn_;
  std::once_flag packetOnce_;
  Error packetErr_;
  std::mutex mu_;
  bool closed_ = false;
};

// A Dialer for the proxy at host:port with a 30-second connection time-out;
// nullptr for an empty address.
std::unique_ptr<Dialer> newDialer(std::string proxyAddr);

}  // namespace quorlix::socks5
