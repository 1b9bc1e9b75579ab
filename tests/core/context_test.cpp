#include "core/context.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace quorlix {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelIsIdempotentAndVisibleToCopies) {
  Context ctx;
  Context copy = ctx;  // NOLINT(performance-unnecessary-copy-initialization): the copy is what is tested
  EXPECT_FALSE(copy.cancelled());
  EXPECT_FALSE(copy.err());
  ctx.cancel();
  ctx.cancel();
  EXPECT_TRUE(copy.cancelled());
  EXPECT_TRUE(is(copy.err(), ErrContextCanceled));
}

TEST(Context, CancelFromManyThreadsAtOnce) {
  Context ctx;
  std::atomic<int> calls{0};
  auto reg = ctx.onCancel([&] { calls++; });
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ctx.cancel(); });
  threads.clear();
  EXPECT_EQ(calls.load(), 1);
}

TEST(Context, ChildFollowsParentButNotTheOtherWay) {
  Context parent;
  Context child = parent.withCancel();
  Context other = parent.withCancel();
  child.cancel();
  EXPECT_FALSE(parent.cancelled());
  EXPECT_FALSE(other.cancelled());
  parent.cancel();
  EXPECT_TRUE(other.cancelled());
  EXPECT_TRUE(is(other.err(), ErrContextCanceled));
}

TEST(Context, ChildOfCancelledParentStartsCancelled) {
  Context parent;
  parent.cancel();
  EXPECT_TRUE(parent.withCancel().cancelled());
}

TEST(Context, DeadlineCancelsAndRunsCallbacks) {
  Context root;
  Context ctx = root.withTimeout(50ms);
  std::atomic<bool> woke{false};
  auto reg = ctx.onCancel([&] { woke = true; });
  ASSERT_TRUE(ctx.deadline().has_value());
  EXPECT_TRUE(ctx.waitFor(5s));
  EXPECT_TRUE(is(ctx.err(), ErrDeadlineExceeded));
  // The timer thread fires the callback; give it a moment if the waiter saw the deadline first.
  for (int i = 0; i < 100 && !woke; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(woke);
  EXPECT_FALSE(root.cancelled());
}

// The timer already waits for a later deadline when a sooner one comes:
// the sooner one still fires on time (wait() sees only what the timer does).
TEST(Context, ASoonerDeadlineAddedLaterFiresOnTime) {
  const Context later = Context().withTimeout(10s);
  std::this_thread::sleep_for(50ms);  // the timer is now waiting for `later`
  const Context sooner = Context().withTimeout(100ms);
  const auto start = Clock::now();
  sooner.wait();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(is(sooner.err(), ErrDeadlineExceeded));
  EXPECT_FALSE(later.cancelled());
}

TEST(Context, ChildDeadlineNeverLaterThanParents) {
  Context root;
  Context parent = root.withTimeout(1s);
  Context child = parent.withTimeout(1h);
  EXPECT_EQ(child.deadline(), parent.deadline());
  EXPECT_LE(*child.remaining(), 1s);
  EXPECT_FALSE(root.remaining().has_value());
}

TEST(Context, WaitForReturnsFalseOnTimeAndTrueOnCancel) {
  Context ctx;
  EXPECT_FALSE(ctx.waitFor(10ms));
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.cancel();
  });
  auto start = Clock::now();
  EXPECT_TRUE(ctx.waitFor(10s));
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Context, OnCancelAfterCancelRunsAtOnceAndUnregisterStopsIt) {
  Context ctx;
  int before = 0;
  {
    auto reg = ctx.onCancel([&] { before++; });
  }
  ctx.cancel();
  EXPECT_EQ(before, 0);
  int after = 0;
  auto reg = ctx.onCancel([&] { after++; });
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace quorlix
