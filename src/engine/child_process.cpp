#include "engine/child_process.hpp"

#include <fcntl.h>
#include <features.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/pidfd.hpp"

extern char** environ;

namespace quorlix::engine {
namespace {

// The proxy reads its whole command line from SS_PLUGIN_OPTIONS, and its port
// and a shadowsocks mode from SS_LOCAL_PORT, when they are set (its main.c):
// a copy started with either would ignore the strategy it was given.
constexpr std::array<std::string_view, 2> kOverridingVariables = {"SS_PLUGIN_OPTIONS=", "SS_LOCAL_PORT="};

// The program's environment without the variables that override a copy's
// command line.
std::vector<char*> copyEnvironment() {
  std::vector<char*> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (std::ranges::none_of(kOverridingVariables, [&](std::string_view name) { return text.starts_with(name); })) {
      env.push_back(*entry);
    }
  }
  env.push_back(nullptr);
  return env;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  // The child starts with every signal at its default action and none blocked,
  // whatever the program has set up for its own signal handling, as the
  // leader of a new process group.
  SpawnAttributes() {
    ::posix_spawnattr_init(&attr_);
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setpgroup(&attr_, 0);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
};

}  // namespace

Result<std::shared_ptr<ChildProcess>> ChildProcess::spawn(const std::string& path, const std::vector<std::string>& args,
                                                          CopySentinel& sentinel) {
  std::array<int, 2> errPipe{};
  if (::pipe2(errPipe.data(), O_CLOEXEC) != 0) return fail(Error::system("pipe", path, errno));

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), errPipe[1], STDERR_FILENO);
  // No other descriptor of the program (sockets of other probes, pipes of
  // other copies) leaks into the child.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
  SpawnAttributes attributes;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> env = copyEnvironment();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), env.data());
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(errPipe[0]);
    return fail(Error::system("fork/exec", path, rc));
  }
  // The group number is the leader's pid, held by the leader until the tracker
  // reaps it; the tracker releases it from the sentinel before that.
  sentinel.trackGroup(pid);
  ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);
  // Nothing but the tracker reaps this child, so the pid still names it here.
  const int pidfd = openPidfd(pid);
  return std::shared_ptr<ChildProcess>(new ChildProcess(pid, pidfd, errPipe[0], sentinel));
}

ChildProcess::ChildProcess(int pid, int pidfd, int stderrFd, CopySentinel& sentinel)
    : pid_(pid), pidfd_(pidfd), stderrFd_(stderrFd), sentinel_(sentinel) {
  tracker_ = std::jthread([this] { trackProcessExit(); });
}

ChildProcess::~ChildProcess() {
  if (!exited()) kill();
  if (tracker_.joinable()) tracker_.join();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::kill() {
  // The reaper takes mu_ to reap, so while we hold it and the leader is not
  // reaped, the group's number cannot have been reused.
  std::lock_guard lock(mu_);
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

bool ChildProcess::exited() const {
  std::lock_guard lock(mu_);
  return reaped_;
}

bool ChildProcess::waitExit(Clock::duration timeout) const {
  std::unique_lock lock(mu_);
  return exitedCv_.wait_for(lock, timeout, [&] { return reaped_; });
}

void ChildProcess::waitExit() const {
  std::unique_lock lock(mu_);
  exitedCv_.wait(lock, [&] { return reaped_; });
}

bool ChildProcess::waitExit(const Context& ctx, Clock::duration timeout) const {
  std::unique_lock lock(mu_);
  return exitedCv_.wait_for(lock, ctx.token(), timeout, [&] { return reaped_; });
}

WaitResult ChildProcess::exitStatus() const {
  std::lock_guard lock(mu_);
  return exit_;
}

std::string ChildProcess::errorOutput() const {
  std::lock_guard lock(mu_);
  return reaped_ ? output_ : std::string();
}

bool ChildProcess::readErrorOutput() {
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(stderrFd_, chunk.data(), chunk.size());
    if (n > 0) {
      if (discardOutput_.load()) {
        output_.clear();
      } else {
        output_.append(chunk.data(), static_cast<std::size_t>(n));
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of stream or a read error: nothing more to get
  }
}

ChildProcess::WaitState ChildProcess::peekWaitState() const {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD ? WaitState::Gone : WaitState::Running;
  }
  return info.si_pid == pid_ ? WaitState::Ended : WaitState::Running;
}

void ChildProcess::trackProcessExit() {
  bool streamOpen = true;
  // Drain the error stream while watching for the exit, so a chatty child
  // never blocks on a full pipe and a grandchild holding the pipe open cannot
  // keep the child from being reaped.
  while (peekWaitState() == WaitState::Running) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (streamOpen) fds[count++] = {stderrFd_, POLLIN, 0};
    if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    if (count == 0) {
      // No pidfd and the stream is closed: block until the child ends.
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
      }
      break;
    }
    const int timeoutMs = pidfd_ >= 0 ? -1 : 50;
    if (::poll(fds.data(), count, timeoutMs) < 0 && errno != EINTR) break;
    if (streamOpen && fds[0].revents != 0) streamOpen = readErrorOutput();
  }
  // Whatever the child wrote before it ended is in the pipe by now.
  if (streamOpen) readErrorOutput();
  ::close(stderrFd_);
  stderrFd_ = -1;

  {
    std::lock_guard lock(mu_);
    // The leader has ended but still holds the group's number: whatever it
    // started and left behind in its group goes with it.
    if (peekWaitState() == WaitState::Ended) ::kill(-pid_, SIGKILL);
    sentinel_.releaseGroup(pid_);
    siginfo_t info{};
    int waited = 0;
    do {
      waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
    } while (waited != 0 && errno == EINTR);
    exit_ = waited != 0 ? WaitResult(fail(Error::plain(fmt::format("wait: {}", errnoReason(errno)))))
                        : WaitResult(ExitStatus::fromWaitInfo(info));
    if (discardOutput_.load()) output_.clear();
    reaped_ = true;
  }
  exitedCv_.notify_all();
}

}  // namespace quorlix::engine
