/*
 * Forks a helper that mounts the tmpfs and then sleeps until told to end. One pipe brings back the
 * helper's errno, 0 for success, so the constructor returns only once the mount is settled; the
 * other is never written to, and closing it wakes the helper.
 */
#include "private_tmpfs.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quorlix::report::testing {

PrivateTmpfs::PrivateTmpfs(const std::filesystem::path& directory, const std::string& size) : directory_(directory) {
  int ready[2], hold[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
    whyNot_ = "pipe failed";
    return;
  }
  const std::string options = "size=" + size;
  const pid_t parent = ::getpid();
  helper_ = ::fork();
  if (helper_ == 0) {
    // Only system calls from here on: the parent may have other threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come.
    if (::getppid() != parent) ::_exit(1);
    ::close(ready[0]);
    ::close(hold[1]);
    int err = 0;
    // Mounts are made private first; under shared propagation the tmpfs would also appear outside
    // this namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      err = errno;
    }
    [[maybe_unused]] auto n = ::write(ready[1], &err, sizeof err);
    char byte;
    while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  holdFd_ = hold[1];
  int err = -1;
  const ssize_t got = helper_ > 0 ? ::read(ready[0], &err, sizeof err) : -1;
  ::close(ready[0]);
  if (got != sizeof err) {
    whyNot_ = "the mount helper did not start";
  } else if (err != 0) {
    whyNot_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(err);
  }
}

PrivateTmpfs::~PrivateTmpfs() {
  // Close before waiting: the helper ends only at end of file, so the reverse order would hang.
  if (holdFd_ >= 0) ::close(holdFd_);
  if (helper_ > 0) ::waitpid(helper_, nullptr, 0);
}

std::filesystem::path PrivateTmpfs::path() const {
  // The relative path is needed because appending an absolute one would replace the /proc prefix.
  return std::filesystem::path("/proc") / std::to_string(helper_) / "root" / directory_.relative_path();
}

}  // namespace quorlix::report::testing
