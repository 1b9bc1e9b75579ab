/*
 * Checks that closing a Completion releases its waiters, and that a wait given a Context also
 * ends, with false, when that context is cancelled.
 */
#include "core/completion.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"

namespace quorlix {
namespace {

using namespace std::chrono_literals;

TEST(Completion, CloseWakesEveryWaiterAndLaterWaitsReturnAtOnce) {
  Completion done;
  Context ctx;
  std::vector<std::jthread> waiters;
  std::atomic<int> woke{0};
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (done.wait(ctx)) woke++;
    });
  EXPECT_FALSE(done.waitFor(10ms));
  done.close();
  // Destroying the jthreads joins them, so all four have finished counting before woke is read.
  waiters.clear();
  EXPECT_EQ(woke.load(), 4);
  EXPECT_TRUE(done.waitFor(0ms));
}

TEST(Completion, CancelledContextEndsTheWaitWithoutClosing) {
  Completion done;
  Context ctx;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.cancel();
  });
  EXPECT_FALSE(done.wait(ctx));
  EXPECT_FALSE(done.closed());
}

}  // namespace
}  // namespace quorlix
