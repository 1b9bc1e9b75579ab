#include "engine/copy_sentinel.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/error.hpp"

namespace quorlix::engine {
namespace {

// More groups than the program ever has at once (36 workers and the few
// copies whose kill is still under way).
constexpr std::size_t kMaxGroups = 1024;

void closeAllFrom(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  for (int fd = first; fd < 4096; ++fd) ::close(fd);
}

// The watcher's whole life. Runs in a child forked from a process that may
// already have threads, so it makes only async-signal-safe calls and never
// allocates.
[[noreturn]] void watch(int fd) {
  // The terminal's keys and hang-up reach the program's whole process group,
  // this watcher included: it must outlive the program, and ends by itself
  // right after it. Nor may Ctrl-Z stop it while the program goes on sending.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::sigaction(sig, &ignore, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Hold nothing of the program's: no terminal, no pipe a caller waits on.
  if (fd != 3) {
    ::dup2(fd, 3);
    fd = 3;
  }
  closeAllFrom(4);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int stdFd : {0, 1, 2}) ::dup2(null, stdFd);
    if (null > 2) ::close(null);
  }

  std::array<int32_t, kMaxGroups> groups{};
  std::size_t count = 0;
  for (;;) {
    int32_t message = 0;
    const ssize_t n = ::recv(fd, &message, sizeof message, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file: the program is gone
    if (n != static_cast<ssize_t>(sizeof message) || message == 0) continue;
    if (message > 0) {
      if (count < groups.size()) groups[count++] = message;
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        if (groups[i] == -message) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

}  // namespace

CopySentinel::~CopySentinel() {
  const int fd = programEnd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

Error CopySentinel::start() {
  std::lock_guard lock(startMu_);
  if (programEnd_.load() >= 0) return {};
  int ends[2] = {-1, -1};
  // Sequenced packets keep each message whole; close-on-exec keeps the
  // program's end out of every spawned copy, so only the program's death
  // closes it.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return Error::system("socketpair", "copy sentinel", errno);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return Error::system("fork", "copy sentinel", err);
  }
  if (pid == 0) {
    ::close(ends[0]);
    watch(ends[1]);
  }
  ::close(ends[1]);
  programEnd_.store(ends[0]);
  return {};
}

void CopySentinel::trackGroup(int pgid) {
  if (pgid > 0) send(pgid);
}

void CopySentinel::releaseGroup(int pgid) {
  if (pgid > 0) send(-pgid);
}

void CopySentinel::send(int message) {
  const int fd = programEnd_.load();
  if (fd < 0) return;
  const auto datagram = static_cast<int32_t>(message);
  // A datagram of four bytes is written whole or not at all; a watcher that
  // died must not raise SIGPIPE here.
  while (::send(fd, &datagram, sizeof datagram, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace quorlix::engine
