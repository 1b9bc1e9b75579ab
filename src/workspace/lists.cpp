#include "workspace/lists.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "workspace/line_reader.hpp"
#include "workspace/unicode_space.hpp"
#include "workspace/url.hpp"

namespace quorlix::workspace {

namespace {

// Opens, reads line by line and closes one list file. `kind` names the list
// in the open error ("targets", "strategies"). On any fault the list is dropped.
Error readListFile(const std::string& path, std::string_view kind,
                   const std::function<void(std::string_view)>& onLine) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return wrap(fmt::format("failed to open {} file {}", kind, path), Error::system("open", path, errno));
  }
  Error readError = readLines(fd, path, onLine);
  const int closeErrno = ::close(fd) == 0 ? 0 : errno;
  if (readError) return wrap(fmt::format("scanner error on {}", path), readError);
  if (closeErrno != 0) return wrap(fmt::format("close error for {}", path), Error::system("close", path, closeErrno));
  return {};
}

}  // namespace

std::string processLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

bool isValidLine(std::string_view line) { return !line.empty() && isURL(line); }

Result<std::vector<std::string>> processFile(std::string_view path) {
  std::vector<std::string> targets;
  Error e = readListFile(std::string(path), "targets", [&](std::string_view line) {
    std::string target = processLine(line);
    if (isValidLine(target)) targets.push_back(std::move(target));
  });
  if (e) return fail(e);
  return targets;
}

Result<std::vector<std::string>> loadTargets(std::string_view targetFlag) {
  if (isURL(targetFlag)) return std::vector<std::string>{std::string(targetFlag)};
  return processFile(fmt::format("targets/{}", targetFlag));
}

Result<std::vector<std::string>> loadStrategies(std::string_view strategiesFileFlag) {
  std::vector<std::string> strategies;
  Error e = readListFile(fmt::format("strategies/{}", strategiesFileFlag), "strategies", [&](std::string_view line) {
    std::string_view strategy = trimUnicodeSpace(line);
    if (!strategy.empty()) strategies.emplace_back(strategy);
  });
  if (e) return fail(e);
  return strategies;
}

}  // namespace quorlix::workspace
