/*
 * Starts the running executable a second time and passes it a role and a directory through two
 * environment variables. In the new process the HelperRole with that name runs its body and exits,
 * while in the ordinary test run the role variable is unset and the constructors do nothing. The
 * parent then follows the helper by pid, reaping it with waitHelper or only looking at it with
 * processEnded.
 */
#include "helper_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quorlix::engine::testing {

namespace {
constexpr const char* kRoleVariable = "QX_ENGINE_HELPER_ROLE";
constexpr const char* kDirVariable = "QX_ENGINE_HELPER_DIR";
}  // namespace

// For a role at namespace scope this runs before main, so the body cannot count on globals of
// other source files being ready. _Exit skips static destructors and atexit handlers.
HelperRole::HelperRole(std::string_view name, int (*body)()) {
  const char* role = std::getenv(kRoleVariable);
  if (role && name == role) std::_Exit(body());
}

std::string helperDir() {
  const char* dir = std::getenv(kDirVariable);
  return dir ? dir : "";
}

pid_t spawnHelper(std::string_view role, const std::string& dir, const std::string& argv0) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  env.push_back(std::string(kRoleVariable) + "=" + std::string(role));
  env.push_back(std::string(kDirVariable) + "=" + dir);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, because a growing vector moves its strings.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string name = argv0;
  char* argv[] = {name.data(), nullptr};

  // Group 0 gives the child a group numbered by its own pid, so a kill of -pid reaches the helper
  // and whatever stays in its group.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", nullptr, &attributes, argv, envp.data());
  ::posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

std::optional<int> waitHelper(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid, so even a zero limit looks once.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool processEnded(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold ')', so the last one counts: in "7 (a) b) Z 1" the
  // state is the Z two places after it. An empty text means the process went away meanwhile.
  const auto close = text.rfind(')');
  return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

}  // namespace quorlix::engine::testing
