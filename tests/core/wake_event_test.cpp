/*
 * Checks that WakeEvent turns a signal into a readable descriptor, and that WakeOnCancel signals
 * one when a context it watches ends. The tests look at the descriptor with poll(), as a waiting
 * loop would.
 */
#include "core/wake_event.hpp"

#include <poll.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/context.hpp"

namespace quorlix {
namespace {

// A time-out of 0 makes this a snapshot: it tells the present state and never waits or reads.
bool readable(const WakeEvent& event) {
  pollfd fd{event.fd(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

TEST(WakeEvent, StaysReadableOnceSignalled) {
  WakeEvent event;
  ASSERT_TRUE(event.valid());
  EXPECT_FALSE(readable(event));
  event.signal();
  event.signal();
  EXPECT_TRUE(readable(event));
  EXPECT_TRUE(readable(event));  // nothing reads it: a later poll sees it too
}

TEST(WakeOnCancel, WakesWhenEitherContextEnds) {
  for (int which = 0; which < 2; ++which) {
    Context first = Context().withCancel();
    Context second = Context().withCancel();
    WakeOnCancel wake(first, second);
    ASSERT_TRUE(wake.event().valid());
    EXPECT_FALSE(readable(wake.event()));
    std::thread canceller([&] { (which == 0 ? first : second).cancel(); });
    pollfd fd{wake.event().fd(), POLLIN, 0};
    // A failed expectation does not leave the test, so the join below is reached; destroying a
    // thread that is still joinable would end the whole program.
    EXPECT_EQ(::poll(&fd, 1, 5000), 1) << "context " << which;
    canceller.join();
  }
}

TEST(WakeOnCancel, AContextAlreadyEndedWakesAtOnce) {
  Context ctx = Context().withCancel();
  ctx.cancel();
  // The context ended before anything watched it, so the event must be readable as soon as the
  // constructor returns.
  WakeOnCancel wake(ctx);
  EXPECT_TRUE(readable(wake.event()));
}

}  // namespace
}  // namespace quorlix
