// The dashboard on a pseudo-terminal in this process: creation failures,
// keys and the wheel as a terminal sends them, and the terminal handed back.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/completion.hpp"
#include "core/context.hpp"
#include "core/run_options.hpp"
#include "dashboard/tui.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms and asks once more after the deadline, so a condition that turned true during
// the last sleep still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// A pseudo-terminal of 80 x rows whose output is read and thrown away, so
// that the dashboard never blocks on a full buffer.
class Pty {
 public:
  explicit Pty(int rows) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    // The thread holds its own copy of the descriptor and polls for at most 50 ms at a time, so it
    // sees a stop request soon even when nothing is written. It ends by itself once a read gives
    // no data or fails.
    drain_ = std::jthread([fd = master_](std::stop_token stop) {
      char buffer[4096];
      while (!stop.stop_requested()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::read(fd, buffer, sizeof buffer) <= 0) return;
      }
    });
  }
  // The drain thread is joined before the descriptors close, or it could poll a closed number or
  // one that another open has reused. The member's own destructor would join too late, after this
  // body.
  ~Pty() {
    drain_.request_stop();
    drain_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::string modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return std::string(reinterpret_cast<const char*>(&t), sizeof t);
  }

 private:
  int master_ = -1, slave_ = -1;
  std::jthread drain_;
};

class TuiOnPty : public ::testing::Test {
 protected:
  // Set anew before each test, since the creation test leaves TERM at a value that creation
  // refuses.
  void SetUp() override { ::setenv("TERM", "xterm-256color", 1); }

  // A failed creation is reported here and gives null, so the caller must check the pointer before
  // using it.
  std::unique_ptr<TUI> create(const Pty& pty) {
    auto made = newTUI(
        parent_, stats_, config_, [this] { shutdowns_++, parent_.cancel(); }, done_,
        TerminalFds{pty.slave(), pty.slave()});
    if (!made) ADD_FAILURE() << made.error().message();
    return made ? std::move(*made) : nullptr;
  }

  Context parent_;
  engine::GlobalStats stats_{Clock::now(), 1, 3, 1, 1, 1};
  RunOptions config_{};
  Completion done_;
  std::atomic<int> shutdowns_{0};
};

TEST_F(TuiOnPty, CreationFailsWithoutATerminalAndStartsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Both descriptors are pipe ends, and the message must name the input; the next case has a
  // terminal as input to get as far as the output.
  auto notTerminal = newTUI(parent_, stats_, config_, [] {}, done_, TerminalFds{fds[0], fds[1]});
  ASSERT_FALSE(notTerminal.has_value());
  EXPECT_EQ(notTerminal.error().message(), "failed to create screen: standard input is not a terminal");

  Pty pty(24);
  auto outputNotTerminal = newTUI(parent_, stats_, config_, [] {}, done_, TerminalFds{pty.slave(), fds[1]});
  ASSERT_FALSE(outputNotTerminal.has_value());
  EXPECT_EQ(outputNotTerminal.error().message(), "failed to create screen: standard output is not a terminal");

  ::setenv("TERM", "no-such-terminal-type", 1);
  auto unknownType = newTUI(parent_, stats_, config_, [] {}, done_, TerminalFds{pty.slave(), pty.slave()});
  ASSERT_FALSE(unknownType.has_value());
  EXPECT_TRUE(unknownType.error().message().starts_with("failed to create screen: ")) << unknownType.error().message();

  ::setenv("TERM", "dumb", 1);  // known, but without cursor addressing
  const std::string modesBefore = pty.modes();
  auto dumb = newTUI(parent_, stats_, config_, [] {}, done_, TerminalFds{pty.slave(), pty.slave()});
  ASSERT_FALSE(dumb.has_value());
  EXPECT_EQ(dumb.error().message(), "failed to create screen: terminal type \"dumb\" cannot move the cursor");
  EXPECT_EQ(pty.modes(), modesBefore);
  EXPECT_FALSE(done_.closed());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(TuiOnPty, ScrollKeysAndWheelMoveWithinTheContentAndOtherKeysDoNothing) {
  Pty pty(20);
  std::unique_ptr<TUI> tui = create(pty);
  ASSERT_TRUE(tui);
  std::jthread run([&] { tui->run(); });
  // The offsets below rest on 37 content lines in 20 rows, which make 37 - 20 = 17 the largest
  // offset.
  ASSERT_TRUE(eventually([&] { return tui->contentLines() == 37; }));

  struct Step {
    std::string bytes;  // as xterm sends them in keypad mode
    int offset;
  };
  // Each offset follows from the one before, so the order matters: Down leaves 17 at the end, Page
  // Up takes 10 to give 7, Up takes 1 to give 6, the wheel moves 3 to 9 and back to 6, Home gives
  // 0 and Page Down 10.
  const std::vector<Step> steps = {
      {"\033OF", 17},                       // End
      {"\033OB", 17},                       // Down at the end
      {"\033[5~", 7},                       // Page Up
      {"\033OA", 6},                        // Up
      {"\033[<65;5;5M", 9},                 // wheel down
      {"\033[<64;5;5M", 6},                 // wheel up
      {"q", 6},                             // printable keys do nothing
      {"\033OH", 0},                        // Home
      {"\033[6~", 10},                      // Page Down
      {"\033[200~\033\003x\033[201~", 10},  // pasted Escape and Ctrl-C are text
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes.substr(1));
    pty.type(step.bytes);
    EXPECT_TRUE(eventually([&] { return tui->scrollOffset() == step.offset; })) << tui->scrollOffset();
  }
  // The last step expects the offset it starts from and so can pass at once; the pause gives a
  // wrongly taken Escape or Ctrl-C time to reach the callback before the count is checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(shutdowns_.load(), 0);
  EXPECT_FALSE(done_.closed());
  parent_.cancel();
  run.join();
  EXPECT_TRUE(done_.closed());
}

TEST_F(TuiOnPty, StopKeysCallShutdownAndTheTerminalComesBack) {
  for (std::string key : {"\033", "\003"}) {
    SCOPED_TRACE(key == "\033" ? "Escape" : "Ctrl-C");
    // The first round leaves the context cancelled and the count at 1, so both start afresh.
    parent_ = Context();
    shutdowns_ = 0;
    // One completion per round, since the one closed in the first round would let the second
    // round's wait pass at once.
    Completion done;
    Pty pty(40);
    const std::string before = pty.modes();
    auto made = newTUI(
        parent_, stats_, config_, [&] { shutdowns_++, parent_.cancel(), done.waitFor(1s); }, done,
        TerminalFds{pty.slave(), pty.slave()});
    ASSERT_TRUE(made.has_value());
    EXPECT_NE(pty.modes(), before) << "raw mode from creation on";
    std::jthread run([&] { (*made)->run(); });
    ASSERT_TRUE(eventually([&] { return (*made)->contentLines() == 37; }));
    pty.type(key);
    EXPECT_TRUE(done.waitFor(5s));
    run.join();
    EXPECT_EQ(shutdowns_.load(), 1);
    // The dashboard object still exists here, so the settings must have come back by the end of
    // run() and not in its destructor.
    EXPECT_EQ(pty.modes(), before);
  }
}

}  // namespace
}  // namespace quorlix::dashboard
