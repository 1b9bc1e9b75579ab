#include "engine/listening_socket.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/error.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"

namespace quorlix::engine {
namespace {

// The kernel's state number of a listening TCP socket in /proc/net/tcp.
constexpr unsigned kTcpListen = 0x0A;
constexpr const char* kTcpTable = "/proc/net/tcp";
constexpr const char* kTcp6Table = "/proc/net/tcp6";

// A whole /proc file; nullopt when it cannot be opened.
std::optional<std::string> readProcFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), n);
  std::fclose(file);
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

// The table prints each 32-bit word of an address as the hexadecimal number
// that its bytes in memory make on this machine ("0100007F" for 127.0.0.1 on
// a little-endian one), so a word compares to an address's raw words as read.
std::vector<std::uint32_t> addressWords(std::string_view hex) {
  std::vector<std::uint32_t> words;
  if (hex.size() % 8 != 0) return words;
  for (std::size_t at = 0; at < hex.size(); at += 8) {
    std::uint32_t word = 0;
    if (!parseNumber(hex.substr(at, 8), word, 16)) return {};
    words.push_back(word);
  }
  return words;
}

// 127.0.0.1, or an address whose listener also takes connections to it.
bool coversIPv4Loopback(const std::vector<std::uint32_t>& words) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (words.size() == 1) return words[0] == 0 || words[0] == loopback;
  if (words.size() != 4 || words[0] != 0 || words[1] != 0) return false;
  if (words[2] == 0 && words[3] == 0) return true;               // ::
  return words[2] == htonl(0x0000FFFF) && words[3] == loopback;  // ::ffff:127.0.0.1
}

// Socket inodes of a table that listen on `port` at an address `accepts`
// takes. A line reads "sl local_address rem_address st ... uid timeout inode
// ...", the local address as "<hex address>:<hex port>".
void collectListeningInodes(std::string_view table, std::uint16_t port,
                            const std::function<bool(const std::vector<std::uint32_t>&)>& accepts,
                            std::vector<unsigned long>& inodes) {
  bool header = true;
  while (!table.empty()) {
    const std::size_t newline = std::min(table.find('\n'), table.size());
    const std::string_view line = table.substr(0, newline);
    table.remove_prefix(std::min(newline + 1, table.size()));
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
    if (localPort == port && state == kTcpListen && inode != 0 && accepts(addressWords(local.substr(0, colon)))) {
      inodes.push_back(inode);
    }
  }
}

std::vector<unsigned long> listeningInodes(Port port,
                                           const std::function<bool(const std::vector<std::uint32_t>&)>& accepts) {
  std::vector<unsigned long> inodes;
  for (const char* table : {kTcpTable, kTcp6Table}) {
    if (const auto text = readProcFile(table)) collectListeningInodes(*text, port.value, accepts, inodes);
  }
  return inodes;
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
  const std::string stat = readProcFile("/proc/" + pid + "/stat").value_or(std::string());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  const auto after = fields(std::string_view(stat).substr(close + 1));
  int pgrp = 0;
  return after.size() > 2 && parseNumber(after[2], pgrp) && pgrp == group;
}

// The first process, in /proc's order, for which `matches` holds.
std::optional<std::string> findProcess(const std::function<bool(const std::string&)>& matches) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    int number = 0;
    if (parseNumber(std::string_view(pid), number) && matches(pid)) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace

Error checkListeningTablesReadable() {
  const std::optional<std::string> table = readProcFile(kTcpTable);
  if (!table) {
    return Error::plain(fmt::format(
        "cannot see which programs listen on their ports: {} cannot be read (is /proc mounted?); without it no proxy "
        "copy can be seen listening",
        kTcpTable));
  }
  if (std::string_view(*table).substr(0, table->find('\n')).find("local_address") == std::string_view::npos) {
    return Error::plain(
        fmt::format("cannot see which programs listen on their ports: {} does not show the kernel's socket table "
                    "(a restricted /proc?); without it no proxy copy can be seen listening",
                    kTcpTable));
  }
  return {};
}

bool groupListensOn(Pid group, Port port) {
  const std::vector<unsigned long> inodes = listeningInodes(port, coversIPv4Loopback);
  if (inodes.empty()) return false;

  // The leader itself is the usual listener; a wrapper that did not exec has
  // the listener among the other members of its group.
  const std::string leader = std::to_string(group.value);
  if (holdsSocket(leader, inodes)) return true;
  return findProcess([&](const std::string& pid) {
           return pid != leader && inGroup(pid, group.value) && holdsSocket(pid, inodes);
         })
      .has_value();
}

std::optional<std::string> portHolder(Port port) {
  const std::vector<unsigned long> inodes = listeningInodes(port, [](const auto&) { return true; });
  if (inodes.empty()) return std::nullopt;
  const std::optional<std::string> pid =
      findProcess([&](const std::string& candidate) { return holdsSocket(candidate, inodes); });
  if (!pid) return std::nullopt;
  std::string name = readProcFile("/proc/" + *pid + "/comm").value_or(std::string());
  if (name.ends_with('\n')) name.pop_back();
  return fmt::format("{} (pid {})", name.empty() ? "?" : name, *pid);
}

}  // namespace quorlix::engine
