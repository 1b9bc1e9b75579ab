/*
 * Lays out a workspace directory and runs the built binary in it, either as a direct child with
 * both output streams captured or through the shell with redirections. A test fills the directory
 * first, then passes the same path to a runner. The direct way forks, drains the two pipes until
 * both close or the time is up, and only then reaps the child.
 */
#include "run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorlix::testing {

RunOutput runQuorlix(const std::string& workdir, const std::vector<std::string>& args, int timeoutSeconds,
                     const std::function<void(pid_t)>& whileRunning) {
  int outPipe[2], errPipe[2];
  // Close-on-exec drops the original pipe ends in the child at execv; the dup2 copies on 1 and 2
  // lack the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // _exit keeps the child from running the test program's exit handlers or flushing its copied
    // buffers.
    if (chdir(workdir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUORLIX_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORLIX_BINARY, argv.data());
    _exit(127);
  }
  // While the parent held a write end, the reads below would never meet end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  // Runs before the deadline is set, so its time does not count against timeoutSeconds.
  if (whileRunning) whileRunning(pid);
  RunOutput result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int openCount = 2;
  while (openCount > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A finished stream has fd -1, which poll skips; POLLHUP counts because a closed pipe with
      // no data left may report it without POLLIN.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openCount;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Exit 1 gives 1, an end by SIGINT (2) gives 130, and by the timeout's SIGKILL (9) 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Quotes are put round the directory and the arguments without escaping, so neither may hold a
// single quote; wrapper and redirections go in raw.
int runQuorlixInShell(const std::string& workdir, const std::string& wrapper, const std::vector<std::string>& args,
                      const std::string& redirections) {
  std::string command = "cd '" + workdir + "' && " + wrapper + " '" + QUORLIX_BINARY + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " " + redirections;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

void makeWorkspace(const std::string& dir, const std::string& configJson) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/byedpi");
  // Like the proxy, it answers the start-up's --version at once.
  writeFile(dir + "/byedpi/ciadpi_copy", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexec sleep 3600\n");
  chmod((dir + "/byedpi/ciadpi_copy").c_str(), 0755);
  fs::create_directories(dir + "/results");
  for (const char* name : {"results_0.txt", "results_1_10.txt", "results_11_20.txt", "results_21_30.txt",
                           "results_31_40.txt", "results_41_50.txt", "results_51_60.txt", "results_61_70.txt",
                           "results_71_80.txt", "results_81_90.txt", "results_91_99.txt", "results_100.txt"}) {
    writeFile(dir + "/results/" + name, "old report\n");
  }
  fs::create_directories(dir + "/strategies");
  fs::create_directories(dir + "/targets");
  writeFile(dir + "/config.json", configJson);
}

}  // namespace quorlix::testing
