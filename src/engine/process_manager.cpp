#include "engine/process_manager.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

extern char** environ;

namespace quorlix::engine {

processManager::~processManager() { cleanupProcesses(); }

StartResult processManager::startProcess(const std::string& path, const std::vector<std::string>& args) {
  std::lock_guard lock(mu);
  releaseEndedRetirees();

  auto spawned = ChildProcess::spawn(path, args);
  if (!spawned) return StartResult{.pid = 0, .running = false, .output = {}, .err = spawned.error()};
  std::shared_ptr<ChildProcess> child = std::move(*spawned);
  const int pid = child->pid();

  if (processes.contains(pid)) {
    terminateProcess(*child);
    retire(std::move(child));
    return StartResult{.pid = 0, .running = false, .output = {},
                       .err = Error::plain(fmt::format("process {} already managed", pid))};
  }
  processes.emplace(pid, child);
  return checkProcessRunning(pid, *child);
}

StartResult processManager::checkProcessRunning(int pid, ChildProcess& child) {
  if (!child.waitExit(kLivenessWait)) {
    child.discardErrorOutput();
    return StartResult{.pid = pid, .running = true, .output = {}, .err = {}};
  }
  // The tracker has reaped the child, so its error output is complete.
  processes.erase(pid);
  return StartResult{.pid = pid, .running = false, .output = child.errorOutput(), .err = child.exitError()};
}

Error processManager::stopProcess(int pid) {
  std::lock_guard lock(mu);
  releaseEndedRetirees();
  auto child = loadProcess(pid);
  if (!child) return {};
  forceTerminateProcess(*child, pid);
  return waitProcessExit(child, pid);
}

std::shared_ptr<ChildProcess> processManager::loadProcess(int pid) const {
  const auto it = processes.find(pid);
  return it == processes.end() ? nullptr : it->second;
}

Error processManager::waitProcessExit(const std::shared_ptr<ChildProcess>& child, int pid) {
  const bool ended = child->waitExit(kStopWait);
  processes.erase(pid);
  if (ended) return {};
  retire(child);
  return Error::plain(fmt::format("process {} did not exit in time", pid));
}

void processManager::cleanupProcesses() {
  std::lock_guard lock(mu);
  for (auto& [pid, child] : processes) {
    if (child) terminateWithFallback(*child);
  }
  processes.clear();
  for (auto& child : retired) terminateWithFallback(*child);
  retired.clear();
}

std::size_t processManager::size() const {
  std::lock_guard lock(mu);
  return processes.size();
}

void processManager::retire(std::shared_ptr<ChildProcess> child) { retired.push_back(std::move(child)); }

void processManager::releaseEndedRetirees() {
  std::erase_if(retired, [](const auto& child) { return child->exited(); });
}

processManager& globalProcessManager() {
  static processManager manager;
  return manager;
}

StartResult DefaultProcessManager::Start(const std::string& path, const std::vector<std::string>& args) {
  return StartProcess(path, args);
}

void DefaultProcessManager::Stop(int pid) { StopProcess(pid); }

StartResult StartProcess(const std::string& path, const std::vector<std::string>& args) {
  return globalProcessManager().startProcess(path, args);
}

void StopProcess(int pid) { (void)globalProcessManager().stopProcess(pid); }

void terminateProcess(ChildProcess& child) { child.kill(); }

void forceTerminateProcess(ChildProcess& child, int /*pid*/) { terminateProcess(child); }

void terminateWithFallback(ChildProcess& child) {
  terminateProcess(child);
  waitProcessCompletion(child);
}

void waitProcessCompletion(const ChildProcess& child) { child.waitExit(); }

void cleanupProcesses() { globalProcessManager().cleanupProcesses(); }

void killAllCiaDPI() { killProcessesMatching("ciadpi_copy"); }

void killProcessesMatching(std::string_view pattern) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::string patternArg(pattern);
  char program[] = "pkill";
  char fullFlag[] = "-f";
  char* argv[] = {program, fullFlag, patternArg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "pkill", &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  // pkill is not a proxy copy: it is reaped right here, by its own pid.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quorlix::engine
