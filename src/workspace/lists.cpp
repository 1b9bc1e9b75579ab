#include "workspace/lists.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "core/target_url.hpp"
#include "core/text.hpp"
#include "workspace/line_reader.hpp"
#include "workspace/url.hpp"

namespace quorlix::workspace {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Opens, reads line by line and closes one list file. `kind` names the list
// in the open error ("targets", "strategies"). A UTF-8 byte-order mark at the
// start of a line, as editors on Windows write it (at the start of the file,
// and again where files were joined), is no part of the line. On any fault
// the list is dropped.
Error readListFile(const std::string& path, std::string_view kind,
                   const std::function<void(std::string_view)>& onLine) {
  Result<int> opened = openWithoutBlocking(path, O_RDONLY);
  if (!opened) return wrap(fmt::format("failed to open {} file {}", kind, path), opened.error());
  const int fd = *opened;
  Error readError = readLines(fd, path, [&](std::string_view line) {
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    onLine(line);
  });
  const int closeErrno = ::close(fd) == 0 ? 0 : errno;
  if (readError) return wrap(fmt::format("scanner error on {}", path), readError);
  if (closeErrno != 0) return wrap(fmt::format("close error for {}", path), Error::system("close", path, closeErrno));
  return {};
}

}  // namespace

std::string processLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(line.substr(first, line.find_last_not_of(' ') - first + 1));
}

bool isValidLine(std::string_view line) {
  if (line.empty()) return false;
  // A blank inside the scheme ("https: //x", "h ttps://x") must not hide the
  // line from the URL rule, which refuses it.
  std::string withoutBlanks(line);
  std::erase(withoutBlanks, ' ');
  return isURL(withoutBlanks);
}

Result<std::vector<TargetURL>> processFile(std::string_view path) {
  const std::string file(path);
  std::vector<TargetURL> targets;
  std::size_t lineNumber = 0;
  // The first bad line is reported; a read fault after it changes nothing,
  // and one before it stops the read before the line is seen.
  Error badLine;
  Error e = readListFile(file, "targets", [&](std::string_view line) {
    ++lineNumber;
    if (badLine) return;
    const std::string text = processLine(line);
    if (!isValidLine(text)) return;
    // A line that is a URL only once its blanks are gone has one in its scheme.
    Result<TargetURL> target = isURL(text) ? parseTargetURL(text) : fail(blankInURL(text));
    if (!target) {
      badLine = wrap(fmt::format("{} line {}", file, lineNumber), target.error());
      return;
    }
    targets.push_back(std::move(*target));
  });
  if (badLine) return fail(badLine);
  if (e) return fail(e);
  if (targets.empty()) return fail(Error::plain(fmt::format("{}: no target URL in the file", file)));
  return targets;
}

Result<std::vector<TargetURL>> loadTargets(std::string_view targetFlag) {
  if (isURL(targetFlag)) {
    Result<TargetURL> target = parseTargetURL(targetFlag);
    if (!target) return fail(target.error());
    return std::vector<TargetURL>{std::move(*target)};
  }
  return processFile(fmt::format("targets/{}", targetFlag));
}

Result<std::vector<std::string>> loadStrategies(std::string_view strategiesFileFlag) {
  const std::string path = fmt::format("strategies/{}", strategiesFileFlag);
  std::vector<std::string> strategies;
  Error e = readListFile(path, "strategies", [&](std::string_view line) {
    std::string_view strategy = trimUnicodeSpace(line);
    if (!strategy.empty()) strategies.emplace_back(strategy);
  });
  if (e) return fail(e);
  if (strategies.empty()) return fail(Error::plain(fmt::format("{}: no strategy line in the file", path)));
  return strategies;
}

}  // namespace quorlix::workspace
