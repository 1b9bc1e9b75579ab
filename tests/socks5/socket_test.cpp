// The poll-based Socket under the SOCKS5 client, on a local socket pair.
#include "core/socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"

namespace quorlix {
namespace {

using namespace std::chrono_literals;

struct Pair {
  Socket near, far;
  Pair() {
    int fds[2];
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    // After this each Socket holds one end.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near = Socket(fds[0]);
    far = Socket(fds[1]);
  }
};

TEST(Socket, ReadExactTellsAnEmptyEndFromAShortOne) {
  Pair pair;
  std::vector<std::uint8_t> three = {1, 2, 3};
  ASSERT_FALSE(pair.far.writeAll(std::span<const std::uint8_t>(three).first(2)));
  ASSERT_FALSE(pair.far.close());
  std::vector<std::uint8_t> buffer(3);
  // Two of the three bytes arrive before the end, so this read is short. It also uses them up, and
  // that is why the same call next finds a clean end.
  EXPECT_EQ(pair.near.readExact(buffer).message(), "unexpected EOF");
  EXPECT_TRUE(is(pair.near.readExact(buffer), ErrEOF));
}

TEST(Socket, PassedDeadlineFailsBeforeTouchingTheSocket) {
  Pair pair;
  std::vector<std::uint8_t> one = {7};
  ASSERT_FALSE(pair.far.writeAll(one));
  // A byte is already waiting, yet the read times out. Once the deadline is cleared the 7 arrives,
  // so the failed call did not consume it.
  pair.near.setReadDeadline(Clock::now() - 1ms);
  std::vector<std::uint8_t> buffer(1);
  EXPECT_TRUE(is(pair.near.readExact(buffer), ErrIOTimeout));
  pair.near.setReadDeadline(std::nullopt);
  EXPECT_FALSE(pair.near.readExact(buffer));
  EXPECT_EQ(buffer[0], 7);
}

TEST(Socket, CancellationWakesABlockedRead) {
  Pair pair;
  Context ctx;
  // Nothing is ever written, so only the cancel can end the read. ctx is declared first and
  // outlives the thread, which joins on destruction.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.cancel();
  });
  std::vector<std::uint8_t> buffer(1);
  EXPECT_TRUE(is(pair.near.readExact(buffer, &ctx), ErrContextCanceled));
}

TEST(Socket, ClosedAndReleasedSocketsRefuseWork) {
  Pair pair;
  // release() passes ownership to the test, which must close fd itself; the 0 below shows that it
  // was still open.
  int fd = pair.near.release();
  std::vector<std::uint8_t> buffer(1);
  EXPECT_TRUE(is(pair.near.readExact(buffer), ErrSocketClosed));
  EXPECT_FALSE(pair.near.close());
  EXPECT_EQ(::close(fd), 0);
}

}  // namespace
}  // namespace quorlix
