// libFuzzer target for the targets and strategies lists as the program
// reads them: the input is the file's content, held in a memory file (no
// file is left anywhere). The line reader must give exactly the lines a
// plain split gives (at line feeds, one carriage return before a line feed
// or at the end dropped, no empty last line after a final line feed); the
// per-line rules keep their promises; reading the file as a targets list
// gives only processed lines of it (a byte-order mark at its start dropped)
// that pass the URL rule, in order, or an error with a text.
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/target_url.hpp"
#include "core/text.hpp"
#include "workspace/line_reader.hpp"
#include "workspace/lists.hpp"

using namespace quorlix::workspace;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string_view withoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// What the reader must give, or nothing when a line is too long.
std::optional<std::vector<std::string>> plainSplit(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    if (line.size() > kMaxLineBytes) return std::nullopt;
    lines.emplace_back(withoutCR(line));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

int memoryFile() {
  static const int kFd = ::memfd_create("fuzz-list", MFD_CLOEXEC);
  require(kFd >= 0);
  return kFd;
}

void checkLineRules(std::string_view line) {
  // A line loses the blanks at its ends, nothing inside.
  const std::string target = processLine(line);
  require(target.empty() || (target.front() != ' ' && target.back() != ' '));
  require(line.find(target) != std::string_view::npos);
  require(processLine(target) == target);
  if (isValidLine(target)) require(!target.empty());
  const std::string_view strategy = quorlix::trimUnicodeSpace(line);
  require(strategy.data() >= line.data() && strategy.data() + strategy.size() <= line.data() + line.size());
  require(quorlix::trimUnicodeSpace(strategy) == strategy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int fd = memoryFile();
  require(::ftruncate(fd, 0) == 0);
  require(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

  std::vector<std::string> lines;
  require(::lseek(fd, 0, SEEK_SET) == 0);
  quorlix::Error error = readLines(fd, "fuzz", [&](std::string_view line) { lines.emplace_back(line); });
  const auto expected = plainSplit(text);
  if (expected) {
    require(!error);
    require(lines == *expected);
  } else {
    require(error.message().starts_with("line ") &&
            error.message().ends_with(" is longer than the limit of 65535 bytes"));
  }
  for (const auto& line : lines) checkLineRules(line);

  // The lists drop a UTF-8 byte-order mark at the start of any line.
  for (std::string& line : lines) {
    if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto targets = processFile(path);
  if (!targets) {
    require(!targets.error().message().empty());
    return 0;
  }
  std::size_t next = 0;
  for (const auto& target : *targets) {
    while (next < lines.size() && processLine(lines[next]) != target.url) ++next;
    require(next < lines.size());
    require(quorlix::parseTargetURL(target.url).has_value());  // the file passes only what the --target rule accepts
    ++next;
  }
  return 0;
}
