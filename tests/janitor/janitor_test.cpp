// A test program that is killed, or ends without cleaning up, leaves no
// server and no directory behind: its janitor takes them.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/peer_required.hpp"
#include "fixtures/support/process.hpp"
#include "fixtures/support/temp_dir.hpp"

namespace quorlix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp.
struct ProcessState {
  char state = '?';
  pid_t group = 0;
};

std::optional<ProcessState> processState(pid_t pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessState state;
  pid_t parent = 0;
  fields >> state.state >> parent >> state.group;
  return state;
}

// Gone, or a zombie nobody has reaped yet: it runs no more either way.
bool gone(pid_t pid) {
  auto state = processState(pid);
  return !state || state->state == 'Z' || state->state == 'X';
}

std::vector<pid_t> groupMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    auto state = pid > 0 ? processState(pid) : std::nullopt;
    if (state && state->group == group && !gone(pid)) members.push_back(pid);
  }
  return members;
}

// The processes whose command line starts with the program's path: the test
// program and its janitor (a fork of it).
std::vector<pid_t> runningCopiesOf(const std::string& program) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    if (pid <= 0 || gone(pid)) continue;
    std::string commandLine = readFile(entry.path() / "cmdline");
    if (commandLine.starts_with(program + '\0')) found.push_back(pid);
  }
  return found;
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What the program printed once it had nginx running and its directory made.
std::map<std::string, std::string> readyReport(const fs::path& output, ChildProcess& program) {
  std::map<std::string, std::string> report;
  eventually([&] { return readFile(output).find("ready\n") != std::string::npos || !program.running(); }, 60s);
  std::istringstream lines(readFile(output));
  for (std::string line; std::getline(lines, line);) {
    auto space = line.find(' ');
    report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return report;
}

struct Ending {
  const char* name;
  int signal;  // SIGKILL, or SIGUSR1: killed_test_program returns without cleaning up
};

class KilledTestProgram : public ::testing::TestWithParam<Ending> {};

TEST_P(KilledTestProgram, LeavesNoServerAndNoDirectory) {
  const Ending& ending = GetParam();
  TempDir here;
  auto program =
      ChildProcess::start({KILLED_TEST_PROGRAM}, ChildProcess::Options{here.path() / "out", here.path() / "err"});
  ASSERT_GT(program.pid(), 0) << program.error();
  auto report = readyReport(here.path() / "out", program);
  if (!report.contains("ready")) {
    program.stop();
    if (readFile(here.path() / "err").find("not installed") != std::string::npos) {
      QUORLIX_SKIP_WITHOUT_PEER(readFile(here.path() / "err"));
    }
    FAIL() << "the program did not get ready (status " << program.waitExit(0s).value_or(-1)
           << "): " << readFile(here.path() / "err");
  }
  const pid_t nginx = static_cast<pid_t>(std::stoi(report["nginx"]));
  // nginx answers on its port before its master has forked every worker.
  std::vector<pid_t> nginxProcesses;
  eventually([&] { return (nginxProcesses = groupMembers(nginx)).size() >= 2; }, 10s);
  ASSERT_GE(nginxProcesses.size(), 2u) << "nginx runs a master and a worker";
  ASSERT_TRUE(fs::exists(fs::path(report["dir"]) / "work/file.txt"));
  ASSERT_TRUE(report["root"].starts_with(std::string(std::getenv("TMPDIR")) + "/"))
      << "a test program's private root lies in the temporary directory it was given";

  ::kill(program.pid(), ending.signal);  // only the program: its janitor must stay to clean up
  ASSERT_EQ(program.waitExit(10s), ending.signal == SIGKILL ? 128 + SIGKILL : 0);

  for (pid_t pid : nginxProcesses) {
    EXPECT_TRUE(eventually([&] { return gone(pid); }, 20s)) << "nginx process " << pid << " still runs";
  }
  EXPECT_TRUE(eventually([&] { return !fs::exists(report["root"]); }, 20s)) << report["root"] << " is left";
  EXPECT_FALSE(fs::exists(report["dir"]));
  EXPECT_TRUE(eventually([] { return runningCopiesOf(KILLED_TEST_PROGRAM).empty(); }, 20s))
      << "the janitor did not end";
}

INSTANTIATE_TEST_SUITE_P(Endings, KilledTestProgram,
                         ::testing::Values(Ending{"SigkillMidRun", SIGKILL}, Ending{"EndWithoutCleaningUp", SIGUSR1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlix::test
