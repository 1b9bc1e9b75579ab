/*
 * Decides at start-up whether the working directory can serve a run, largely by trying an access
 * and seeing whether it succeeds. Helpers turn a system call's failure into an Error, the path
 * checks put a readable sentence around it, and the directory checks chain those, stopping at the
 * first failure. checkFiles runs the chain and reads the configuration last. Emptying the result
 * files is a separate step, and no descriptor stays open, so a later open can still fail.
 */
#include "workspace/files_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "workspace/config.hpp"
#include "workspace/config_reader.hpp"
#include "workspace/result_files.hpp"

namespace quorlix::workspace {

namespace {

std::string joinPath(std::string_view dir, std::string_view name) { return fmt::format("{}/{}", dir, name); }

// stat(2) of a path that follows symbolic links; the error names "stat".
Error statPath(const std::string& path, struct stat& st) {
  // errno is passed on at once, before another call can change it. A dangling link fails here just
  // as a missing name does.
  if (::stat(path.c_str(), &st) != 0) return Error::system("stat", path, errno);
  return {};
}

// Opens and closes again, only to learn whether the open is allowed.
Error probeOpen(const std::string& path, int flags) {
  Result<int> fd = openWithoutBlocking(path, flags);
  if (!fd) return fd.error();
  ::close(*fd);
  return {};
}

}  // namespace

Error validateDirectory(std::string_view path) {
  std::string p(path);
  struct stat st{};
  if (Error e = statPath(p, st)) return wrap(fmt::format("directory '{}' not found", p), e);
  if (!S_ISDIR(st.st_mode)) return Error::plain(fmt::format("'{}' is not a directory", p));
  return {};
}

Error validateRegularFile(std::string_view path) {
  std::string p(path);
  struct stat st{};
  if (Error e = statPath(p, st)) return wrap(fmt::format("file '{}' not found", p), e);
  // Only a directory is refused. A FIFO or a device passes, so the later probes depend on
  // openWithoutBlocking not to hang on it.
  if (S_ISDIR(st.st_mode)) return Error::plain(fmt::format("'{}' is directory, expected file", p));
  return {};
}

Error verifyFileReadable(std::string_view path) {
  std::string p(path);
  if (Error e = probeOpen(p, O_RDONLY)) return wrap(fmt::format("cannot read '{}'", p), e);
  return {};
}

Error verifyFileWritable(std::string_view path) {
  std::string p(path);
  // O_APPEND lets an append-only file pass, which a plain O_WRONLY open would refuse. Without
  // O_CREAT, a missing file is an error and is not created.
  if (Error e = probeOpen(p, O_WRONLY | O_APPEND)) return wrap(fmt::format("cannot write to '{}'", p), e);
  return {};
}

Error verifyFileReadWritable(std::string_view path) {
  if (Error e = verifyFileReadable(path)) return e;
  return verifyFileWritable(path);
}

// One execute bit of the three is enough: mode 0644 leaves 0 under the mask 0111 and is refused,
// while 0744 leaves 0100 and passes.
Error verifyExecutable(std::string_view path) {
  std::string p(path);
  struct stat st{};
  if (Error e = statPath(p, st)) return e;
  // Only the mode bits matter here, not whether this user may run the file.
  if ((st.st_mode & 0111) == 0) return Error::plain(fmt::format("'{}' no execute permission", p));
  return {};
}

Error resetFileContents(std::string_view path) {
  std::string p(path);
  int rc;
  // A signal may interrupt the call, which is then repeated; any other failure ends the loop with
  // errno intact for the message.
  do {
    rc = ::truncate(p.c_str(), 0);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return wrap(fmt::format("cannot clear file '{}'", p), Error::system("truncate", p, errno));
  return {};
}

Error testDirectoryWritable(std::string_view path) {
  std::string dir(path);
  static thread_local std::mt19937 random{std::random_device{}()};
  // A name already taken by someone else is retried with a new number.
  constexpr int kAttempts = 10000;
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = joinPath(dir, fmt::format("write_test_{}.tmp", random()));
    // O_EXCL makes the open fail on a name that exists, so a file already there is never opened
    // and then removed by the unlink below.
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a taken name is worth another try. If all attempts collide, fd is still -1 and the
    // error reports the last name.
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return wrap(fmt::format("cannot write to '{}'", dir), Error::system("open", name, errno));
  ::close(fd);
  if (::unlink(name.c_str()) != 0) return wrap("failed to remove temp file", Error::system("remove", name, errno));
  return {};
}

Error checkByeDPI() {
  if (Error e = validateDirectory("byedpi")) return e;
  const std::string proxy = joinPath("byedpi", "ciadpi_copy");
  if (Error e = validateRegularFile(proxy)) return e;
  if (Error e = verifyFileReadable(proxy)) return e;
  return verifyExecutable(proxy);
}

Error checkResults() {
  if (Error e = validateDirectory("results")) return e;
  for (std::string_view name : kResultFileNames) {
    if (Error e = verifyFileReadWritable(joinPath("results", name))) return e;
  }
  return {};
}

Error resetResultFiles() {
  // Every file is opened for plain writing before any is emptied, so that one
  // that cannot be truncated (append-only, replaced since the check) stops the
  // run with the previous reports all still in place.
  for (std::string_view name : kResultFileNames) {
    const std::string path = joinPath("results", name);
    if (Error e = probeOpen(path, O_WRONLY)) return wrap(fmt::format("cannot clear file '{}'", path), e);
  }
  for (std::string_view name : kResultFileNames) {
    // This pass is not undone on failure: files emptied before the failing one stay empty.
    if (Error e = resetFileContents(joinPath("results", name))) return e;
  }
  return {};
}

Error checkStrategies() {
  if (Error e = validateDirectory("strategies")) return e;
  return testDirectoryWritable("strategies");
}

Error checkTargets() { return validateDirectory("targets"); }

Result<Config> checkFiles() {
  // The order decides which fault is reported when there are several; a fault in the configuration
  // shows only once all four checks pass.
  for (auto check : {checkByeDPI, checkResults, checkStrategies, checkTargets}) {
    if (Error e = check()) return fail(e);
  }
  return checkConfig();
}

}  // namespace quorlix::workspace
