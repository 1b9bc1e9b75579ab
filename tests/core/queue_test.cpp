/*
 * Checks the order, capacity, closing and cancellation of BoundedQueue. Where a call has to block
 * first, a second thread acts after 30 ms to let it go on.
 */
#include "core/queue.hpp"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/context.hpp"

namespace quorlix {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, KeepsOrderAndDrainsAfterClose) {
  BoundedQueue<int> q(2);
  Context ctx;
  EXPECT_TRUE(q.push(1, ctx));
  EXPECT_TRUE(q.push(2, ctx));
  // The queue is at its capacity of 2; push() would wait here for good, as no other thread pops.
  EXPECT_FALSE(q.tryPush(3));
  q.close();
  EXPECT_FALSE(q.push(4, ctx));
  EXPECT_EQ(q.pop(ctx), 1);
  EXPECT_EQ(q.pop(ctx), 2);
  EXPECT_EQ(q.pop(ctx), std::nullopt);
}

TEST(BoundedQueue, PushBlocksWhileFullUntilAPop) {
  BoundedQueue<int> q(1);
  Context ctx;
  ASSERT_TRUE(q.push(1, ctx));
  std::jthread consumer([&] {
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(q.pop(ctx), 1);
  });
  EXPECT_TRUE(q.push(2, ctx));
  consumer.join();
  EXPECT_EQ(q.pop(ctx), 2);
}

TEST(BoundedQueue, CancellationWakesBlockedPushAndPop) {
  BoundedQueue<int> full(1);
  BoundedQueue<int> empty(1);
  Context ctx;
  ASSERT_TRUE(full.push(1, ctx));
  std::jthread canceller([&] {
    std::this_thread::sleep_for(30ms);
    ctx.cancel();
  });
  EXPECT_FALSE(full.push(2, ctx));
  // Only the cancellation can end the push above, so this pop meets a context that has already
  // ended.
  EXPECT_EQ(empty.pop(ctx), std::nullopt);
}

}  // namespace
}  // namespace quorlix
