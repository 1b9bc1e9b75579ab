#include "engine/process_sweep.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/pidfd.hpp"

namespace quorlix::engine {
namespace {

// The kernel's command name holds at most 15 characters.
constexpr std::size_t kCommandNameLength = 15;

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The first `limit` bytes of a /proc file; empty when it cannot be read.
std::string readProcFile(const std::string& path, std::size_t limit) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "re")) {
    std::array<char, 512> chunk{};
    std::size_t n = 0;
    while (text.size() < limit && (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
      text.append(chunk.data(), n);
    std::fclose(file);
  }
  return text;
}

std::string executablePath(const std::string& dir) {
  std::array<char, 4096> target{};
  const ssize_t n = ::readlink((dir + "/exe").c_str(), target.data(), target.size() - 1);
  if (n <= 0) return {};
  std::string path(target.data(), static_cast<std::size_t>(n));
  // A program whose file was removed while it runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

void terminate(int pid, std::string_view name) {
  const int pidfd = openPidfd(pid);
  if (pidfd < 0) {
    ::kill(pid, SIGTERM);  // no pidfd support: the same chance of a reused pid as pkill takes
    return;
  }
  // The pidfd pins one process; if the pid was reused since the scan, the
  // check below looks at the process it pins now.
  if (runsProgramNamed(pid, name)) sendSignalThroughPidfd(pidfd, SIGTERM);
  ::close(pidfd);
}

// Calls visit with the pid of every process but this one.
template <typename Visit>
void forEachOtherProcess(Visit&& visit) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  const int self = static_cast<int>(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    const std::string_view id(entry->d_name);
    int pid = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), pid);
    if (ec != std::errc{} || end != id.data() + id.size() || pid <= 0 || pid == self) continue;
    visit(pid);
  }
  ::closedir(proc);
}

}  // namespace

bool runsProgramNamed(int pid, std::string_view name) {
  if (name.empty()) return false;
  const std::string dir = "/proc/" + std::to_string(pid);
  if (baseName(executablePath(dir)) == name) return true;

  const std::string cmdline = readProcFile(dir + "/cmdline", 4096);
  const std::string_view argv0(cmdline.c_str());  // up to the first NUL
  if (!argv0.empty() && baseName(argv0) == name) return true;

  std::string comm = readProcFile(dir + "/comm", 64);
  if (comm.ends_with('\n')) comm.pop_back();
  return !comm.empty() && comm == name.substr(0, kCommandNameLength);
}

int parentOf(int pid) {
  const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat", 1024);
  // "pid (comm) state ppid ..."; the command name may hold blanks and parentheses.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return 0;
  std::string_view rest = std::string_view(stat).substr(close + 4);  // after ") S "
  rest = rest.substr(0, rest.find(' '));
  int parent = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  return ec == std::errc{} && end == rest.data() + rest.size() ? parent : 0;
}

void killProcessesNamed(std::string_view name) {
  forEachOtherProcess([&](int pid) {
    if (runsProgramNamed(pid, name)) terminate(pid, name);
  });
}

void killOrphansNamed(std::string_view name, std::string_view owner) {
  const int self = static_cast<int>(::getpid());
  forEachOtherProcess([&](int pid) {
    if (!runsProgramNamed(pid, name)) return;
    int ancestor = parentOf(pid);
    // A bounded walk: a wrapper named like the copy may have started it.
    for (int depth = 0; depth < 16 && ancestor > 1 && runsProgramNamed(ancestor, name); ++depth) {
      ancestor = parentOf(ancestor);
    }
    if (ancestor == self || (ancestor > 1 && runsProgramNamed(ancestor, owner))) return;
    terminate(pid, name);
  });
}

void killAllCiaDPI() {
  const std::string self = executablePath("/proc/self");
  const std::string_view ownName = baseName(self);
  killOrphansNamed("ciadpi_copy", ownName.empty() ? std::string_view("quorlix") : ownName);
}

}  // namespace quorlix::engine
