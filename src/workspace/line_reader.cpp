/*
 * Reads a descriptor in chunks of up to 64 KiB and hands out its lines through a callback,
 * carrying an unfinished line over to the next chunk in one buffer.
 */
#include "workspace/line_reader.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"

namespace quorlix::workspace {

namespace {

std::string_view withoutTrailingCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Error readLines(int fd, std::string_view path, const std::function<void(std::string_view)>& onLine) {
  std::string line;
  std::size_t lineNumber = 1;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::system("read", path, errno);
    if (n == 0) break;
    std::string_view rest(chunk, static_cast<std::size_t>(n));
    while (!rest.empty()) {
      const std::size_t feed = rest.find('\n');
      const std::string_view piece = rest.substr(0, feed);
      // The test comes before the append, so the buffer never grows past the limit. The line feed
      // is not counted: 65535 bytes and a feed pass, 65536 fail.
      if (line.size() + piece.size() > kMaxLineBytes) {
        return Error::plain(fmt::format("line {} is longer than the limit of {} bytes", lineNumber, kMaxLineBytes));
      }
      line.append(piece);
      if (feed == std::string_view::npos) break;
      // The view points into line, which is cleared next, so onLine must copy whatever it keeps.
      onLine(withoutTrailingCR(line));
      line.clear();
      ++lineNumber;
      rest.remove_prefix(feed + 1);
    }
  }
  // The last line may lack its line feed.
  if (!line.empty()) onLine(withoutTrailingCR(line));
  return {};
}

}  // namespace quorlix::workspace
