#include "report/report_file_appender.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"

namespace quorlix::report {
namespace {

Error notRegularFile(const std::string& path) { return Error::plain(path + " is not a regular file"); }

// Writes the whole text at the end of the file. A write that fails part-way
// (disk full) is cut back to the size before it, so the file keeps only whole
// reports. The caller holds the appender's turn.
Error appendWhole(int fd, const std::string& path, std::string_view text) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return wrap("file write error", Error::system("stat", path, errno));
  const off_t sizeBefore = st.st_size;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const Error failed = wrap("file write error", Error::system("write", path, written < 0 ? errno : ENOSPC));
      if (rest.size() == text.size()) return failed;  // nothing of it landed
      if (::ftruncate(fd, sizeBefore) != 0) {
        return wrap(failed.message() + "; the partial report stays in the file",
                    Error::system("truncate", path, errno));
      }
      return failed;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Error ReportFileAppender::append(const std::string& path, std::string_view text) {
  // A FIFO put in the file's place must not hang the worker in open(); a
  // directory cannot be opened for writing, so what opens is a regular file.
  const Result<int> opened = openWithoutBlocking(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!opened) {
    return wrap("file open error", is(opened.error(), ErrNotRegularFile) ? notRegularFile(path) : opened.error());
  }
  const int fd = *opened;
  Error err;
  {
    std::lock_guard lock(mu_);
    err = appendWhole(fd, path, text);
  }
  if (::close(fd) != 0 && err.ok()) err = wrap("file close error", Error::system("close", path, errno));
  return err;
}

}  // namespace quorlix::report
