#include "engine/listening_socket.hpp"

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/port.hpp"
#include "engine/process_id.hpp"

namespace quorlix::engine {
namespace {

// The kernel's state number of a listening TCP socket in /proc/net/tcp.
constexpr unsigned kTcpListen = 0x0A;

// A whole /proc file; empty when it cannot be read.
std::string readProcFile(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "re")) {
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), n);
    std::fclose(file);
  }
  return text;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& out, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

// The blank-separated fields of one line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t begin = line.find_first_not_of(' ', at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(line.find(' ', begin), line.size());
    out.push_back(line.substr(begin, end - begin));
    at = end;
  }
  return out;
}

// Socket inodes of the table (/proc/net/tcp or tcp6) that listen on `port`.
// A line reads "sl local_address rem_address st ... uid timeout inode ...",
// the local address as "<hex address>:<hex port>".
void collectListeningInodes(const std::string& table, std::uint16_t port, std::vector<unsigned long>& inodes) {
  std::string_view rest(table);
  bool header = true;
  while (!rest.empty()) {
    const std::size_t newline = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(std::min(newline + 1, rest.size()));
    if (std::exchange(header, false)) continue;
    const auto columns = fields(line);
    if (columns.size() < 10) continue;
    const std::string_view local = columns[1];
    const std::size_t colon = local.rfind(':');
    unsigned localPort = 0;
    unsigned state = 0;
    unsigned long inode = 0;
    if (colon == std::string_view::npos || !parseNumber(local.substr(colon + 1), localPort, 16) ||
        !parseNumber(columns[3], state, 16) || !parseNumber(columns[9], inode)) {
      continue;
    }
    if (localPort == port && state == kTcpListen && inode != 0) inodes.push_back(inode);
  }
}

// True when one of the process's descriptors is one of the sockets.
bool holdsSocket(const std::string& pid, const std::vector<unsigned long>& inodes) {
  const std::string dir = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(dir.c_str());
  if (!fds) return false;
  bool found = false;
  std::array<char, 64> target{};
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t n = ::readlink((dir + "/" + entry->d_name).c_str(), target.data(), target.size());
    const std::string_view link(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    // A socket's link reads "socket:[<inode>]".
    constexpr std::string_view kPrefix = "socket:[";
    unsigned long inode = 0;
    if (link.starts_with(kPrefix) && link.ends_with(']') &&
        parseNumber(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), inode) &&
        std::ranges::find(inodes, inode) != inodes.end()) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

// The process group of a process, from /proc/<pid>/stat ("pid (comm) state
// ppid pgrp ..."; the command name may hold blanks and parentheses).
bool inGroup(const std::string& pid, int group) {
  const std::string stat = readProcFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  const auto after = fields(std::string_view(stat).substr(close + 1));
  int pgrp = 0;
  return after.size() > 2 && parseNumber(after[2], pgrp) && pgrp == group;
}

}  // namespace

bool groupListensOn(Pid group, Port port) {
  std::vector<unsigned long> inodes;
  collectListeningInodes(readProcFile("/proc/net/tcp"), port.value, inodes);
  collectListeningInodes(readProcFile("/proc/net/tcp6"), port.value, inodes);
  if (inodes.empty()) return false;

  // The leader itself is the usual listener; a wrapper that did not exec has
  // the listener among the other members of its group.
  const std::string leader = std::to_string(group.value);
  if (holdsSocket(leader, inodes)) return true;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    int number = 0;
    if (!parseNumber(std::string_view(pid), number) || pid == leader) continue;
    if (inGroup(pid, group.value) && holdsSocket(pid, inodes)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace quorlix::engine
