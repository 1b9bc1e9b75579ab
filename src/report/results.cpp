#include "report/results.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <fmt/format.h>

#include "report/tabwriter.hpp"
#include "report/version_labels.hpp"

namespace quorlix::report {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return out;
}

}  // namespace

std::string resultOutcome(const probe::RequestResult& result) {
  if (!result.Error.empty()) return result.Error;
  if (!result.Redirect.empty()) return "Redirect to: " + result.Redirect;
  return "OK";
}

std::string DefaultFormatter::Format(std::string_view strategy, std::span<const probe::RequestResult> results,
                                     int score) const {
  std::string table;
  for (const auto& r : results) {
    table += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", r.StatusCode, upper(r.Method), mapHTTPVersion(r.HTTPVersion),
                         mapTLSVersion(r.TLSVersion), r.URL, resultOutcome(r));
  }
  // Aligning in memory cannot fail, so there is no flush error to report.
  return fmt::format("<=====\nSTRATEGY: {}\n-----\n{}-----\n{}%\n=====>\n", strategy, alignColumns(table), score);
}

Error DefaultFileWriter::Write(const std::string& path, std::string_view text) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return wrap("file open error", Error::system("open", path, errno));

  Error err;
  // One write call: with O_APPEND the kernel places the whole text at the end
  // of the file at once. A short count (disk full) is reported, never retried,
  // so no second piece can land after another writer's report.
  const ssize_t written = ::write(fd, text.data(), text.size());
  if (written < 0) {
    err = wrap("file write error", Error::system("write", path, errno));
  } else if (static_cast<std::size_t>(written) != text.size()) {
    err = wrap("file write error", Error::system("write", path, ENOSPC));
  }
  if (::close(fd) != 0 && err.ok()) err = wrap("file close error", Error::system("close", path, errno));
  return err;
}

Error SaveResults(const Formatter& formatter, const FileWriter& writer, const std::string& path,
                  std::string_view strategy, std::span<const probe::RequestResult> results, int score,
                  Evaluation evaluation) {
  if (evaluation == Evaluation::CutShortByCancellation) return {};
  return writer.Write(path, formatter.Format(strategy, results, score));
}

}  // namespace quorlix::report
