#pragma once
// A socket file descriptor owned by one object. Every blocking operation waits
// with poll() so that it can also stop at the socket's deadline or when a
// Context is cancelled (an eventfd in the same poll set is signalled from the
// context's cancel callback). The descriptor itself is always non-blocking.
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"

namespace quorlix {

// The stream ended before any byte of a read.
inline const Error ErrEOF = Error::fixed("EOF");
// The socket's read or write deadline has passed.
inline const Error ErrIOTimeout = Error::fixed("i/o timeout");
// An operation on a socket that was closed or released.
inline const Error ErrSocketClosed = Error::fixed("use of closed network connection");

// An absolute point in time after which reads or writes fail; nullopt = none.
using Deadline = std::optional<Clock::time_point>;

// A socket address with its length, as the socket calls take it.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

class Socket {
 public:
  Socket() = default;
  // Takes ownership of fd and makes it non-blocking.
  explicit Socket(int fd);
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A TCP stream to one address. The connect stops when ctx ends (its error
  // is returned) or fails with "connect: <reason>".
  static Result<Socket> connectTCP(const Context& ctx, const SocketAddress& address);
  // A datagram socket of the family bound to the wildcard address and a port
  // chosen by the system; fails with "socket: <reason>" or "bind: <reason>".
  static Result<Socket> openUDP(int family);

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller; the Socket no longer owns it.
  int release();
  // Closes the descriptor; closing an already closed socket is no error.
  Error close();

  // Deadlines apply to every later operation until changed; a passed deadline
  // fails operations with ErrIOTimeout before they touch the socket.
  void setDeadline(Deadline deadline);
  void setReadDeadline(Deadline deadline);
  void setWriteDeadline(Deadline deadline);
  Deadline readDeadline() const;
  Deadline writeDeadline() const;

  // At least one byte; ErrEOF when the peer has closed its side.
  Result<std::size_t> readSome(std::span<std::uint8_t> buffer, const Context* ctx = nullptr);
  // Exactly buffer.size() bytes: ErrEOF when none came, "unexpected EOF" when some did.
  Error readExact(std::span<std::uint8_t> buffer, const Context* ctx = nullptr);
  // Every byte, in as many send() calls as the kernel needs.
  Error writeAll(std::span<const std::uint8_t> data, const Context* ctx = nullptr);

  // One datagram to an address; gives the number of bytes sent.
  Result<std::size_t> sendTo(std::span<const std::uint8_t> data, const SocketAddress& to, const Context* ctx = nullptr);
  // One datagram (cut to the buffer) and its sender.
  Result<std::size_t> receiveFrom(std::span<std::uint8_t> buffer, SocketAddress& from, const Context* ctx = nullptr);

  Result<SocketAddress> localAddress() const;
  Result<SocketAddress> remoteAddress() const;

 private:
  // Waits until the descriptor is ready for `events`; gives ErrIOTimeout at
  // the deadline or the context's error when it ends first.
  Error waitReady(short events, Deadline deadline, const Context* ctx) const;

  int fd_ = -1;
  // Deadlines as steady-clock ticks (kNoDeadline when unset), atomic so a
  // reader and a writer on two threads can share one socket.
  static constexpr Clock::rep kNoDeadline = INT64_MIN;
  std::atomic<Clock::rep> readDeadline_{kNoDeadline};
  std::atomic<Clock::rep> writeDeadline_{kNoDeadline};
};

}  // namespace quorlix
