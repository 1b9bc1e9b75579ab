/*
 * Checks that HeldOutput passes text straight to its descriptor until hold(), keeps it from then
 * on, and sends it in order at release(). Each test points it at the write end of a pipe and reads
 * the other end, so a drain after a step shows what that step let through.
 */
#include "core/held_output.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix {
namespace {

// A pipe standing in for standard error.
class Sink {
 public:
  // Non-blocking, so that drain() stops at an empty pipe; this object keeps the write end open, so
  // a blocking read would wait forever.
  Sink() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Sink() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  std::string drain() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(HeldOutput, WritesAtOnceUntilHeldThenKeepsInOrderUntilReleased) {
  Sink sink;
  HeldOutput out(sink.fd());
  out.write("before\n");
  EXPECT_EQ(sink.drain(), "before\n");

  out.hold();
  out.write("Received signal: terminated\n");
  out.write("second\n");
  EXPECT_EQ(sink.drain(), "") << "nothing reaches the terminal while held";
  out.release();
  EXPECT_EQ(sink.drain(), "Received signal: terminated\nsecond\n");

  out.release();  // nothing twice
  out.write("after\n");
  EXPECT_EQ(sink.drain(), "after\n");
}

TEST(HeldOutput, TextsOfManyThreadsStayWhole) {
  Sink sink;
  HeldOutput out(sink.fd());
  out.hold();
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < 8; ++t) {
      writers.emplace_back([&out, t] {
        for (int i = 0; i < 50; ++i) out.write("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
      });
    }
  }
  // The writers are joined by the end of the scope above, so all 400 lines are in. They come to 8
  // × (10 × 16 + 40 × 17) = 6720 bytes, which a default Linux pipe holds without a reader.
  out.release();
  const std::string text = sink.drain();
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // Lines of different threads may come in any order, but a text cut by another would leave a
    // line with a wrong beginning or change the count.
    EXPECT_TRUE(text.compare(start, 7, "thread ") == 0) << text.substr(start, end - start);
    ++lines;
  }
  EXPECT_EQ(lines, 400u);
}

}  // namespace
}  // namespace quorlix
