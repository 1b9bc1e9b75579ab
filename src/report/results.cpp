#include "report/results.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "core/run_options.hpp"
#include "probe/request_result.hpp"
#include "report/tabwriter.hpp"
#include "report/version_labels.hpp"

namespace quorlix::report {
namespace {

// Appends of this process take turns, so that the size before a write is
// still the file's end when a failed write has to be cut back to it.
std::mutex appendMu;

Error notRegularFile(const std::string& path) { return Error::plain(path + " is not a regular file"); }

// Writes the whole text at the end of the file. A write that fails part-way
// (disk full) is cut back to the size before it, so the file keeps only whole
// reports.
Error appendWhole(int fd, const std::string& path, std::string_view text) {
  std::lock_guard lock(appendMu);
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

std::string resultOutcome(const probe::RequestResult& result) {
  if (!result.error.empty()) return result.error;
  if (!result.redirect.empty()) return "Redirect to: " + result.redirect;
  return "OK";
}

std::string DefaultFormatter::format(std::string_view strategy, std::span<const probe::RequestResult> results,
                                     int score) const {
  std::string table;
  for (const auto& r : results) {
    // A strategy whose copy never served asked nothing: its columns stay empty.
    std::string_view method, httpVersion, tlsVersion;
    if (r.kind) {
      method = methodName(r.kind->method);
      httpVersion = httpVersionLabel(r.kind->httpVersion);
      tlsVersion = tlsVersionLabel(r.kind->tlsVersion);
    }
    table += fmt::format("{:03d}\t{}\t{}\t{}\t{}\t{}\n", r.statusCode, method, httpVersion, tlsVersion, r.url,
                         resultOutcome(r));
  }
  // Aligning in memory cannot fail, so there is no flush error to report.
  return fmt::format("<=====\nSTRATEGY: {}\n-----\n{}-----\n{}%\n=====>\n", strategy, alignColumns(table), score);
}

Error DefaultFileWriter::write(const std::string& path, std::string_view text) const {
  // A FIFO put in the file's place must not hang the worker in open(); a
  // directory cannot be opened for writing, so what opens is a regular file.
  const Result<int> opened = openWithoutBlocking(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!opened) {
    return wrap("file open error", is(opened.error(), ErrNotRegularFile) ? notRegularFile(path) : opened.error());
  }
  const int fd = *opened;
  Error err = appendWhole(fd, path, text);
  if (::close(fd) != 0 && err.ok()) err = wrap("file close error", Error::system("close", path, errno));
  return err;
}

Error saveResults(const Formatter& formatter, const FileWriter& writer, const std::string& path,
                  std::string_view strategy, std::span<const probe::RequestResult> results, int score,
                  Evaluation evaluation) {
  if (evaluation == Evaluation::CutShortByCancellation) return {};
  return writer.write(path, formatter.format(strategy, results, score));
}

}  // namespace quorlix::report
