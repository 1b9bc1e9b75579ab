#include "generator/strategies_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"

namespace quorlix::generator {

namespace {

// Big enough that a million lines take a few thousand system calls, small
// enough not to matter beside the rest of the process.
constexpr std::size_t kFlushSize = std::size_t{64} << 10;

Error ensureStrategiesDir() {
  const std::string dir(kStrategiesDir);
  if (::mkdir(dir.c_str(), 0755) == 0) return {};
  int err = errno;
  if (err == EEXIST) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    err = ENOTDIR;
  }
  return join({Error::plain("file_create_failed"), Error::system("mkdir", dir, err)});
}

// Writes all of data at the file's current end. Returns 0, or errno with
// `written` telling how much of data reached the file.
int writeAll(int fd, std::string_view data, std::size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::string strategiesPath(std::string_view fileName) {
  std::string path(kStrategiesDir);
  path.push_back('/');
  path.append(fileName);
  return path;
}

Result<StrategiesFileWriter> StrategiesFileWriter::create(std::string_view fileName) {
  std::string target = strategiesPath(fileName);
  if (Error err = ensureStrategiesDir()) return fail(err);
  const auto createFailed = [](const Error& err) { return fail(join({Error::plain("file_create_failed"), err})); };
  // The new file takes the old one's permissions, or those a new file gets.
  const mode_t umaskNow = ::umask(0);
  ::umask(umaskNow);
  mode_t mode = 0666 & ~umaskNow;
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return createFailed(Error::system("open", target, EISDIR));
    // A FIFO would stall the reads of whoever uses the list and a device
    // swallow the lines: like every other workspace file, only a regular
    // file is taken.
    Result<int> probe = openWithoutBlocking(target, O_RDONLY);
    if (!probe) return createFailed(probe.error());
    ::close(*probe);
    mode = st.st_mode & 07777;
    struct stat link{};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr), &std::free);
      if (!resolved) return createFailed(Error::system("realpath", target, errno));
      target = resolved.get();
    }
  }
  const std::size_t slash = target.rfind('/');
  std::string path = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return createFailed(Error::system("open", path, errno));
  (void)::fchmod(fd, mode);  // a file system without modes keeps its own
  return StrategiesFileWriter(fd, std::move(path), std::move(target));
}

StrategiesFileWriter::StrategiesFileWriter(int fd, std::string path, std::string target)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)) {
  buffer_.reserve(kFlushSize + 256);
}

StrategiesFileWriter::~StrategiesFileWriter() {
  if (fd_ >= 0) ::close(fd_);  // a failed close changes nothing for the caller
  if (!path_.empty()) ::unlink(path_.c_str());
}

StrategiesFileWriter::StrategiesFileWriter(StrategiesFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      target_(std::move(other.target_)),
      buffer_(std::move(other.buffer_)),
      committed_(other.committed_) {}

Error StrategiesFileWriter::commit() {
  if (Error err = flush()) return err;
  const auto writeFailed = [](const Error& err) { return join({Error::plain("file_write_failed"), err}); };
  // Written to the disk before the rename, so that a full disk shows here
  // and not after the old list is gone.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return writeFailed(Error::system("fsync", path_, errno));
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 && errno != EINTR) return writeFailed(Error::system("close", path_, errno));
  if (::rename(path_.c_str(), target_.c_str()) != 0) return writeFailed(Error::system("rename", target_, errno));
  path_.clear();
  return {};
}

Error StrategiesFileWriter::append(std::string_view line) {
  buffer_.append(line);
  buffer_.push_back('\n');
  if (buffer_.size() < kFlushSize) return {};
  return flush();
}

Error StrategiesFileWriter::flush() {
  if (fd_ < 0) return join({Error::plain("file_write_failed"), Error::system("write", target_, EBADF)});
  std::size_t written = 0;
  int err = writeAll(fd_, buffer_, written);
  if (err == 0) {
    committed_ += static_cast<off_t>(written);
    buffer_.clear();
    return {};
  }
  // The buffer holds whole lines only: cut the file back to the last line
  // feed that reached it.
  auto lastFeed = std::string_view(buffer_.data(), written).rfind('\n');
  off_t keep = committed_ + (lastFeed == std::string_view::npos ? 0 : static_cast<off_t>(lastFeed + 1));
  if (keep != committed_ + static_cast<off_t>(written)) (void)::ftruncate(fd_, keep);
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  return join({Error::plain("file_write_failed"), Error::system("write", target_, err)});
}

}  // namespace quorlix::generator
