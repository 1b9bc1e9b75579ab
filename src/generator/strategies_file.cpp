#include "generator/strategies_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "generator/errors.hpp"

namespace quorlix::generator {

namespace {

Error ensureStrategiesDir() {
  const std::string dir(kStrategiesDir);
  if (::mkdir(dir.c_str(), 0755) == 0) return {};
  int err = errno;
  if (err == EEXIST) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    err = ENOTDIR;
  }
  return join({ErrFileCreateFailed, Error::system("mkdir", dir, err)});
}

// Writes all of data at the file's current end. Returns 0, or errno with
// `written` telling how much of data reached the file.
int writeAll(int fd, std::span<const char> data, std::size_t& written) {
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

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }  // a failed close changes nothing for the caller
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string strategiesPath(std::string_view fileName) {
  std::string path(kStrategiesDir);
  path.push_back('/');
  path.append(fileName);
  return path;
}

Error writeStrategiesFile(std::string_view fileName, const StrategySet& lines) {
  if (lines.empty()) return ErrNoStrategies;
  const std::string path = strategiesPath(fileName);
  if (Error err = ensureStrategiesDir()) return err;

  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return join({ErrFileCreateFailed, Error::system("open", path, errno)});
  FileCloser closer(fd);

  // Whole blocks of lines per write keep a million lines to a few hundred
  // system calls; after a failure the file is cut back to its last whole line.
  off_t committed = 0;
  for (std::span<const char> block : lines.blocks()) {
    std::size_t written = 0;
    if (int err = writeAll(fd, block, written)) {
      std::string_view done(block.data(), written);
      auto lastFeed = done.rfind('\n');
      off_t keep = committed + (lastFeed == std::string_view::npos ? 0 : static_cast<off_t>(lastFeed + 1));
      if (keep != committed + static_cast<off_t>(written)) (void)::ftruncate(fd, keep);
      return join({ErrFileWriteFailed, Error::system("write", path, err)});
    }
    committed += static_cast<off_t>(block.size());
  }
  return {};
}

}  // namespace quorlix::generator
