// Proxy copies, and what a wrapper script started in their process groups,
// do not outlive a program that is killed with SIGKILL: the helper process
// below plays the program, starts copies through the real process manager
// with the sentinel running, and is killed.
#include "engine/copy_sentinel.hpp"

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/context.hpp"
#include "engine/port.hpp"
#include "engine/process_manager.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "helper_process.hpp"

namespace quorlix::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kCopies = 2;

// A wrapper without exec: the shell stays the group's leader and the proxy
// (the stand-in, listening on port $2) runs as its child. It writes both pids
// to the file named by $1.
std::string wrapperScript() {
  return fmt::format("#!/bin/sh\n'{}' --ip 127.0.0.1 --port \"$2\" &\necho $$ $! > \"$1\"\nwait\n",
                     QUORLIX_STANDIN_PROXY);
}

// The program: sentinel first, then copies, then "ready", then it waits to be killed.
int killedProgram() {
  const fs::path dir = testing::helperDir();
  static CopySentinel sentinel;  // never destroyed: the process is killed
  if (sentinel.start()) return 2;
  static ChildProcessManager manager(sentinel);
  const Context ctx;
  for (int i = 0; i < kCopies; ++i) {
    const auto pids = (dir / ("pids" + std::to_string(i))).string();
    const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
    auto started = manager.start(ctx, (dir / "wrapper").string(), {pids, std::to_string(port.value)}, port);
    if (!started) return 3;
    (void)started->release();  // the copies must outlive this loop: only the kill of the program ends them
  }
  std::ofstream(dir / "ready") << "ready";
  for (;;) ::pause();
}
const testing::HelperRole kKilledProgramRole("killed-program", killedProgram);

bool eventually(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class CopySentinelWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path wrapper = dir_.path() / "wrapper";
    std::ofstream(wrapper) << wrapperScript();
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  void TearDown() override {
    // A failed test still leaves nothing running.
    if (program_ > 0) {
      ::kill(-program_, SIGKILL);
      (void)testing::waitHelper(program_, 5s);
    }
    for (pid_t pid : copies_) {
      if (!testing::processEnded(pid)) ::kill(pid, SIGKILL);
    }
  }

  test::TempDir dir_;
  pid_t program_ = -1;
  std::vector<pid_t> copies_;  // leaders and their children
};

TEST_F(CopySentinelWatch, CopiesAndTheirChildrenDieWithAProgramKilledBySigkill) {
  program_ = testing::spawnHelper("killed-program", dir_.path().string());
  ASSERT_GT(program_, 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_.path() / "ready"); }, 20s)) << "the copies did not start";
  for (int i = 0; i < kCopies; ++i) {
    std::istringstream pids(test::readFile(dir_.path() / ("pids" + std::to_string(i))));
    pid_t leader = 0, child = 0;
    ASSERT_TRUE(pids >> leader >> child);
    copies_.push_back(leader);
    copies_.push_back(child);
  }
  for (pid_t pid : copies_) ASSERT_FALSE(testing::processEnded(pid)) << pid;

  ASSERT_EQ(::kill(program_, SIGKILL), 0);
  const auto status = testing::waitHelper(program_, 5s);
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  program_ = -1;

  for (pid_t pid : copies_) {
    EXPECT_TRUE(eventually([&] { return testing::processEnded(pid); }, 2s)) << "pid " << pid << " outlived the program";
  }
}

}  // namespace
}  // namespace quorlix::engine
