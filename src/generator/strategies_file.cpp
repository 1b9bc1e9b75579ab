#include "generator/strategies_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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
  std::string path = strategiesPath(fileName);
  if (Error err = ensureStrategiesDir()) return fail(err);
  // A FIFO would stall the writes once its buffer is full and a device
  // swallow the lines: like every other workspace file, only a regular file
  // is taken.
  Result<int> fd = openWithoutBlocking(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (!fd) return fail(join({Error::plain("file_create_failed"), fd.error()}));
  return StrategiesFileWriter(*fd, std::move(path));
}

StrategiesFileWriter::StrategiesFileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  buffer_.reserve(kFlushSize + 256);
}

StrategiesFileWriter::~StrategiesFileWriter() {
  if (fd_ >= 0) ::close(fd_);  // a failed close changes nothing for the caller
}

StrategiesFileWriter::StrategiesFileWriter(StrategiesFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      committed_(other.committed_) {}

Error StrategiesFileWriter::append(std::string_view line) {
  buffer_.append(line);
  buffer_.push_back('\n');
  if (buffer_.size() < kFlushSize) return {};
  return flush();
}

Error StrategiesFileWriter::flush() {
  if (fd_ < 0) return join({Error::plain("file_write_failed"), Error::system("write", path_, EBADF)});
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
  return join({Error::plain("file_write_failed"), Error::system("write", path_, err)});
}

}  // namespace quorlix::generator
