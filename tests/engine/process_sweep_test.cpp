// The exit-time sweep stops processes that run a program of the given name
// (a binary, a link to one, a script) and spares processes that only mention
// the name, such as an editor opening the file, and the sweeping process.
#include "engine/process_sweep.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/temp_dir.hpp"
#include "helper_process.hpp"

extern char** environ;

namespace quorlix::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Unique to this test program (and short enough to be a whole command name),
// so that no other process on the machine is touched.
std::string uniqueName() { return "qxsweep" + std::to_string(::getpid()); }

// Sweeps for its own program name, which it also runs under.
int sweepingProgram() {
  std::ifstream cmdline("/proc/self/cmdline");
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  killProcessesNamed(argv0);
  return 0;
}
const testing::HelperRole kSweepingRole("sweeping-program", sweepingProgram);

class ProcessSweep : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& [label, pid] : started_) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Spawns path with argv in a process group of its own.
  pid_t spawn(const std::string& label, const std::string& path, std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, &attributes, args.data(), environ), 0) << label;
    ::posix_spawnattr_destroy(&attributes);
    if (pid > 0) started_[label] = pid;
    return pid;
  }

  test::TempDir dir_;
  std::map<std::string, pid_t> started_;
};

TEST_F(ProcessSweep, StopsWhatRunsTheProgramAndNothingThatOnlyNamesIt) {
  const std::string name = uniqueName();
  const fs::path root = dir_.path();
  for (const char* sub : {"link", "copy", "script"}) fs::create_directory(root / sub);
  fs::create_symlink("/bin/sleep", root / "link" / name);
  fs::copy_file("/bin/sleep", root / "copy" / name);
  // A wrapper that does not exec: the shell runs with the script's name.
  std::ofstream(root / "script" / name) << "#!/bin/sh\nsleep 30\n:\n";
  fs::permissions(root / "script" / name, fs::perms::owner_all);

  const std::map<std::string, bool> expectedMatch = {
      {"link", true}, {"copy", true}, {"script", true}, {"editor", false}, {"other", false}};
  spawn("link", (root / "link" / name).string(), {(root / "link" / name).string(), "30"});
  spawn("copy", (root / "copy" / name).string(), {"./" + name, "30"});
  spawn("script", (root / "script" / name).string(), {(root / "script" / name).string()});
  // An editor opening the file: the name only in a later argument.
  spawn("editor", "/bin/sh", {"/bin/sh", "-c", "sleep 30; :", (root / "script" / name).string()});
  spawn("other", "/bin/sleep", {"sleep", "30"});
  ASSERT_EQ(started_.size(), expectedMatch.size());

  for (const auto& [label, pid] : started_) {
    EXPECT_EQ(runsProgramNamed(pid, name), expectedMatch.at(label)) << label;
  }
  EXPECT_FALSE(runsProgramNamed(::getpid(), name));

  // The sweeping process runs under the same name and survives its own sweep.
  const pid_t sweeper = testing::spawnHelper("sweeping-program", root.string(), name);
  ASSERT_GT(sweeper, 0);
  const auto status = testing::waitHelper(sweeper, 10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the sweeper signalled itself: " << *status;

  for (const auto& [label, pid] : started_) {
    if (expectedMatch.at(label)) {
      const auto ended = testing::waitHelper(pid, 5s);
      ASSERT_TRUE(ended.has_value()) << label << " was not stopped";
      EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM) << label;
      ::kill(-pid, SIGKILL);  // the script's own child
    } else {
      EXPECT_FALSE(testing::processEnded(pid)) << label << " was stopped";
    }
  }
  std::erase_if(started_, [&](const auto& entry) { return expectedMatch.at(entry.first); });
}

}  // namespace
}  // namespace quorlix::engine
