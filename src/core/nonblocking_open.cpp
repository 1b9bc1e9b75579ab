#include "core/nonblocking_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/core.h>

#include "core/error.hpp"

namespace quorlix {

namespace {

bool isSpecial(const struct stat& status) { return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode); }

Error notRegular(const std::string& path) { return wrap(fmt::format("open {}", path), ErrNotRegularFile); }

}  // namespace

Result<int> openWithoutBlocking(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  struct stat status{};
  if (fd < 0) {
    const int openErrno = errno;
    // A FIFO without a reader and a socket refuse a non-blocking open with
    // ENXIO; say what the file is rather than what the open met.
    if (openErrno == ENXIO && ::stat(path.c_str(), &status) == 0 && isSpecial(status)) return fail(notRegular(path));
    return fail(Error::system("open", path, openErrno));
  }
  if (::fstat(fd, &status) != 0) {
    Error e = Error::system("stat", path, errno);
    ::close(fd);
    return fail(e);
  }
  if (isSpecial(status)) {
    ::close(fd);
    return fail(notRegular(path));
  }
  return fd;
}

}  // namespace quorlix
