/*
 * Runs stream and datagram calls on a non-blocking descriptor and supplies the waiting itself. The
 * transfer methods share one loop: check for a closed socket, a passed deadline and a cancelled
 * context, try the system call, and only when it would block go to waitReady, then start again.
 * waitReady polls the descriptor together with the context's wake-up event, so one wait ends on
 * readiness, deadline or cancellation. Ownership follows fd_, where a negative value means that
 * nothing is owned.
 */
#include "core/socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/wake_event.hpp"

namespace quorlix {
namespace {

// Takes the error number as an argument so that callers pass errno on before another call can
// overwrite it.
Error osError(std::string_view op, int errnum) { return wrap(op, Error::errnoText(errnum)); }

// The marker for "no deadline" is passed in because kNoDeadline is private to Socket.
Deadline fromTicks(Clock::rep ticks, Clock::rep none) {
  if (ticks == none) return std::nullopt;
  return Clock::time_point(Clock::duration(ticks));
}

bool passed(const Deadline& deadline) { return deadline && Clock::now() >= *deadline; }

// Milliseconds for poll() until the deadline, rounded up so that a wake-up
// never comes before it; -1 without a deadline.
int pollTimeout(const Deadline& deadline) {
  // poll() takes a negative time-out as "wait without limit".
  if (!deadline) return -1;
  // With 0.3 ms left this gives 1; rounding down would give 0 and make waitReady spin until the
  // deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left < 0) return 0;
  // A wait longer than an int can hold is cut short; waitReady then finds the deadline still ahead
  // and polls again.
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

// A negative fd is accepted and left alone, so the result of a failed ::socket can be wrapped
// first and its errno is still intact for the valid() check after it.
Socket::Socket(int fd) : fd_(fd) {
  if (fd_ >= 0) {
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
}

// A destructor has nobody to hand a close error to; close() first to see it.
Socket::~Socket() { (void)close(); }

// The deadlines move along with the descriptor; the source is left without one, so its destructor
// closes nothing.
Socket::Socket(Socket&& other) noexcept
    : fd_(other.release()), readDeadline_(other.readDeadline_.load()), writeDeadline_(other.writeDeadline_.load()) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    (void)close();  // the replaced descriptor goes as in the destructor
    readDeadline_ = other.readDeadline_.load();
    writeDeadline_ = other.writeDeadline_.load();
    fd_ = other.release();
  }
  return *this;
}

Result<Socket> Socket::connectTCP(const Context& ctx, const SocketAddress& address) {
  if (ctx.cancelled()) return fail(ctx.err());
  Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail(osError("socket", errno));
  if (::connect(socket.fd_, address.get(), address.length) == 0) return socket;
  // An interrupted connect goes on in the background just like EINPROGRESS, so both lead to the
  // wait below instead of a second connect. On each failing return the local Socket closes the
  // descriptor.
  if (errno != EINPROGRESS && errno != EINTR) return fail(osError("connect", errno));
  // The context's own deadline cancels it, so the wait needs no deadline of its own.
  if (Error err = socket.waitReady(POLLOUT, std::nullopt, &ctx)) return fail(err);
  // Writable means only that the attempt is over, a refused one included; SO_ERROR tells which,
  // with 0 for a connection made.
  int soError = 0;
  socklen_t length = sizeof soError;
  if (getsockopt(socket.fd_, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
  if (soError != 0) return fail(osError("connect", soError));
  return socket;
}

Result<Socket> Socket::openUDP(int family) {
  Socket socket(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail(osError("socket", errno));
  // The storage starts zeroed, so the port stays 0 and bind() lets the system choose one.
  SocketAddress any;
  if (family == AF_INET6) {
    // Dual-stack, so that one socket reaches IPv4 peers too (as mapped addresses).
    int off = 0;
    // Has to come before bind(), which fixes the address the socket listens on.
    setsockopt(socket.fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&any.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    any.length = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&any.storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_ANY);
    any.length = sizeof(sockaddr_in);
  }
  if (::bind(socket.fd_, any.get(), any.length) != 0) return fail(osError("bind", errno));
  return socket;
}

// Clears fd_ so that the destructor and close() leave the handed-out descriptor alone. Unlike the
// deadlines, fd_ is not atomic and must not change while another thread uses the socket.
int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Error Socket::close() {
  if (fd_ < 0) return {};
  // Ownership ends before the system call, so even a failed close leaves the object empty and a
  // second close() does nothing.
  int fd = release();
  // Linux frees the descriptor even when close() reports EINTR, so never retry.
  if (::close(fd) != 0 && errno != EINTR) return osError("close", errno);
  return {};
}

// These are two separate stores: another thread can see the new read deadline while the write
// deadline is still the old one.
void Socket::setDeadline(Deadline deadline) {
  setReadDeadline(deadline);
  setWriteDeadline(deadline);
}

void Socket::setReadDeadline(Deadline deadline) {
  readDeadline_ = deadline ? deadline->time_since_epoch().count() : kNoDeadline;
}

void Socket::setWriteDeadline(Deadline deadline) {
  writeDeadline_ = deadline ? deadline->time_since_epoch().count() : kNoDeadline;
}

Deadline Socket::readDeadline() const { return fromTicks(readDeadline_.load(), kNoDeadline); }

Deadline Socket::writeDeadline() const { return fromTicks(writeDeadline_.load(), kNoDeadline); }

// Returns an empty Error when the descriptor is ready. The caller must then retry its system call,
// since readiness is a hint and not a result.
Error Socket::waitReady(short events, Deadline deadline, const Context* ctx) const {
  std::optional<WakeOnCancel> wakeup;
  if (ctx) {
    if (ctx->cancelled()) return ctx->err();
    wakeup.emplace(*ctx);
    if (!wakeup->event().valid()) return osError("eventfd", wakeup->event().creationErrno());
  }
  for (;;) {
    // Also the exit after a poll() that timed out: it returns 0 with no events set, both checks
    // below fall through, and the loop comes back here.
    if (passed(deadline)) return ErrIOTimeout;
    // Without a context the second entry is left out of the count given to poll().
    pollfd fds[2] = {{fd_, events, 0}, {wakeup ? wakeup->event().fd() : -1, POLLIN, 0}};
    int ready = ::poll(fds, wakeup ? 2 : 1, pollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return osError("poll", errno);
    }
    // Tested before the descriptor, so a cancellation wins when both are ready at once.
    if (ctx && (fds[1].revents != 0 || ctx->cancelled())) {
      // A context that ended by the same deadline as the socket's is a time-out of the socket.
      return passed(deadline) ? ErrIOTimeout : ctx->err();
    }
    // An error or hang-up also ends the wait: the next call reports it.
    if (fds[0].revents != 0) return {};
  }
}

Result<std::size_t> Socket::readSome(std::span<std::uint8_t> buffer, const Context* ctx) {
  for (;;) {
    if (fd_ < 0) return fail(ErrSocketClosed);
    // Read afresh on each pass; a wait already under way keeps the value it was given.
    Deadline deadline = readDeadline();
    if (passed(deadline)) return fail(ErrIOTimeout);
    if (ctx && ctx->cancelled()) return fail(ctx->err());
    // Must return before recv(): a zero-length read on a stream gives 0, which would be taken for
    // the end of the stream below.
    if (buffer.empty()) return 0;
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return fail(ErrEOF);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(osError("read", errno));
    if (Error err = waitReady(POLLIN, deadline, ctx)) return fail(err);
  }
}

Error Socket::readExact(std::span<std::uint8_t> buffer, const Context* ctx) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto n = readSome(buffer.subspan(done), ctx);
    // With 10 bytes wanted and the peer closing after 4, the error is "unexpected EOF"; closing
    // before the first byte gives plain ErrEOF. Other errors pass through, and the number of bytes
    // already read is not reported.
    if (!n) return done > 0 && is(n.error(), ErrEOF) ? Error::plain("unexpected EOF") : n.error();
    done += *n;
  }
  return {};
}

Error Socket::writeAll(std::span<const std::uint8_t> data, const Context* ctx) {
  std::size_t done = 0;
  for (;;) {
    if (fd_ < 0) return ErrSocketClosed;
    Deadline deadline = writeDeadline();
    if (passed(deadline)) return ErrIOTimeout;
    if (ctx && ctx->cancelled()) return ctx->err();
    if (done == data.size()) return {};
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which
    // by default ends the process. The kernel may take only part of the data, so `done` marks
    // where the next pass resumes.
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return osError("write", errno);
    if (Error err = waitReady(POLLOUT, deadline, ctx)) return err;
  }
}

Result<std::size_t> Socket::sendTo(std::span<const std::uint8_t> data, const SocketAddress& to, const Context* ctx) {
  for (;;) {
    if (fd_ < 0) return fail(ErrSocketClosed);
    Deadline deadline = writeDeadline();
    if (passed(deadline)) return fail(ErrIOTimeout);
    if (ctx && ctx->cancelled()) return fail(ctx->err());
    // Empty data is sent too, since a datagram without payload is valid.
    ssize_t n = ::sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL, to.get(), to.length);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(osError("sendto", errno));
    if (Error err = waitReady(POLLOUT, deadline, ctx)) return fail(err);
  }
}

Result<std::size_t> Socket::receiveFrom(std::span<std::uint8_t> buffer, SocketAddress& from, const Context* ctx) {
  for (;;) {
    if (fd_ < 0) return fail(ErrSocketClosed);
    Deadline deadline = readDeadline();
    if (passed(deadline)) return fail(ErrIOTimeout);
    if (ctx && ctx->cancelled()) return fail(ctx->err());
    // recvfrom() takes the room available from this field and overwrites it with the sender's
    // address size, so it is set again before each attempt.
    from.length = sizeof from.storage;
    ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, from.get(), &from.length);
    // Zero is an empty datagram here, not the end of a stream as in readSome.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(osError("recvfrom", errno));
    if (Error err = waitReady(POLLIN, deadline, ctx)) return fail(err);
  }
}

// After openUDP this is how to learn the port that the system chose.
Result<SocketAddress> Socket::localAddress() const {
  SocketAddress address;
  address.length = sizeof address.storage;
  if (getsockname(fd_, address.get(), &address.length) != 0) return fail(osError("getsockname", errno));
  return address;
}

// Needs a connected socket; on one from openUDP, which is only bound, getpeername() fails.
Result<SocketAddress> Socket::remoteAddress() const {
  SocketAddress address;
  address.length = sizeof address.storage;
  if (getpeername(fd_, address.get(), &address.length) != 0) return fail(osError("getpeername", errno));
  return address;
}

}  // namespace quorlix
