// A signal ends the program even when its main flow cannot: here the
// terminal's output is suspended (as XOFF does), so the dashboard hangs in a
// write and cannot hand the terminal back, which keeps the main flow waiting.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/temp_dir.hpp"
#include "main_mode_workspace.hpp"

namespace quorlix::dashboard::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Compared field by field, since a byte comparison would also cover padding; the line speeds are
// left out.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Reads the terminal's output until `text` has come or the time is up.
bool readUntil(int master, const std::string& text, std::chrono::milliseconds limit) {
  // Gathers all output so far, because one read may end in the middle of the text.
  std::string seen;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd fd{master, POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is checked even when the program is silent;
    // an interrupted poll is simply tried again.
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

// Gives the exit code, or 128 plus the signal number for a killed child: SIGKILL (9) gives 137.
// Empty means it is still running at the limit. A found status also reaps the child, so a second
// call could not get it again.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(StuckTerminal, ASignalStillEndsTheProgramInBoundedTime) {
  MainModeWorkspace workspace("http://127.0.0.1:9/", 200);
  int master = -1, terminal = -1;
  winsize size{.ws_row = 40, .ws_col = 100, .ws_xpixel = 0, .ws_ypixel = 0};
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, &size), 0);
  // Taken before the fork, while nothing has changed the modes yet; the comparison at the end
  // rests on it.
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  const std::string errPath = (workspace.path() / "stderr.txt").string();
  const std::vector<std::string> args = workspace.args(2);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    ::dup2(terminal, 0);
    ::dup2(terminal, 1);
    // Standard error goes to a file, so the program's last message can be written and read while
    // the terminal is stopped.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::setenv("TERM", "xterm-256color", 1);
    if (::chdir(workspace.path().c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(QUORLIX_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(QUORLIX_BINARY, argv.data());
    ::_exit(127);
  }
  // Cleans up on every way out, a failed ASSERT included. Output is resumed first, so a write that
  // still hangs can finish.
  struct EndOnExit {
    pid_t pid;
    int master, terminal;
    ~EndOnExit() {
      ::tcflow(terminal, TCOON);
      // Zero means the child still runs. If waitExit has reaped it, waitpid gives -1 and no signal
      // goes to a pid that may belong to another process.
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      ::close(master);
      ::close(terminal);
    }
  } endOnExit{pid, master, terminal};

  ASSERT_TRUE(readUntil(master, "QUORLIX V0.1", 15s)) << "the dashboard did not come up";
  // Output suspended: the next redraw (the elapsed time changes every
  // second) blocks in write() with the curses lock held.
  ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);
  std::this_thread::sleep_for(2s);

  const auto signalled = Clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The wait is longer than the 6 s allowed below, so a slow exit is reported with its time and
  // not as an ignored signal.
  const std::optional<int> status = waitExit(pid, 15s);
  ASSERT_TRUE(status.has_value()) << "the program ignored the signal";
  const auto took = Clock::now() - signalled;
  EXPECT_EQ(*status, 0);
  EXPECT_LT(took, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(test::readFile(errPath), "Received signal: terminated\n");
  termios after{};
  // The parent's own descriptor keeps the terminal open after the child is gone, so its modes can
  // still be read.
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_TRUE(sameModes(before, after)) << "terminal modes not restored";
  EXPECT_TRUE(workspace.noCopyRunning());
}

}  // namespace
}  // namespace quorlix::dashboard::testing
