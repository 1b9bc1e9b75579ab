#include "engine/process_manager.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "helper_process.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorlix::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True when this process has no child at all, running or zombie.
bool noChildLeft() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

bool eventually(const std::function<bool()>& condition, Clock::duration limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using test::readFile;

class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorlix-pm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    manager_.emplace();
  }

  void TearDown() override {
    manager_.reset();  // kills and reaps anything a failing test left behind
    EXPECT_TRUE(noChildLeft()) << "a child process or zombie is left";
    fs::remove_all(dir_);
  }

  // Writes an executable shell script and gives its path.
  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  ChildProcessManager& manager() { return *manager_; }

  Context ctx_;
  fs::path dir_;
  std::optional<ChildProcessManager> manager_;
};

TEST_F(ProcessManagerTest, ChildAliveAfterLivenessWaitIsStartedAndStopped) {
  const auto path = script("alive", "echo noise >&2\nexec sleep 30");
  const StartResult started = manager().start(ctx_, path, {});
  EXPECT_GT(started.pid, 0);
  EXPECT_TRUE(started.running);
  EXPECT_EQ(started.output, "");
  EXPECT_TRUE(started.err.ok()) << started.err.message();
  EXPECT_EQ(manager().size(), 1u);

  EXPECT_TRUE(manager().stop(started.pid).ok());
  EXPECT_EQ(manager().size(), 0u);
  EXPECT_TRUE(processGone(started.pid));
  // Stopping again does nothing and succeeds.
  EXPECT_TRUE(manager().stop(started.pid).ok());
}

TEST_F(ProcessManagerTest, ChildGetsArgumentsAndNullStandardInput) {
  const auto out = dir_ / "seen";
  const auto path = script("args", fmt::format("printf '%s|' \"$0\" \"$@\" > {0}\n"
                                               "if read line; then echo got-input >> {0}; fi\n"
                                               "exec sleep 30",
                                               out.string()));
  const StartResult started = manager().start(ctx_, path, {"--port", "1080", "a b", ""});
  ASSERT_TRUE(started.running);
  EXPECT_EQ(readFile(out), path + "|--port|1080|a b||");
  EXPECT_TRUE(manager().stop(started.pid).ok());
}

struct EarlyExitCase {
  const char* name;
  std::string body;
  std::string output;
  std::string error;
};

class EarlyExit : public ProcessManagerTest, public ::testing::WithParamInterface<EarlyExitCase> {};

TEST_P(EarlyExit, ChildEndingWithinLivenessWaitIsNotRunning) {
  const auto path = script("early", GetParam().body);
  const StartResult started = manager().start(ctx_, path, {});
  EXPECT_GT(started.pid, 0);
  EXPECT_FALSE(started.running);
  EXPECT_EQ(started.output, GetParam().output);
  EXPECT_EQ(started.err.message(), GetParam().error);
  EXPECT_EQ(manager().size(), 0u);
  EXPECT_TRUE(processGone(started.pid));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyExit,
    ::testing::Values(
        EarlyExitCase{"port_busy", "echo 'bind: Address already in use' >&2\nexit 1",
                      "bind: Address already in use\n", "exit status 1"},
        EarlyExitCase{"clean_exit", "exit 0", "", ""},
        EarlyExitCase{"stdout_discarded", "echo to-stdout\necho to-stderr >&2\nexit 255", "to-stderr\n",
                      "exit status 255"},
        EarlyExitCase{"killed_by_signal", "printf partial >&2\nkill -9 $$", "partial", "signal: killed"},
        // More than a pipe's worth of error output arrives whole.
        EarlyExitCase{"large_output", "i=0\nwhile [ $i -lt 3000 ]; do echo 0123456789012345678901234567890 >&2; "
                                      "i=$((i+1)); done\nexit 2",
                      [] {
                        std::string s;
                        for (int i = 0; i < 3000; ++i) s += "0123456789012345678901234567890\n";
                        return s;
                      }(),
                      "exit status 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessManagerTest, SpawnFailureReturnsWithoutLivenessWait) {
  const std::string missing = (dir_ / "byedpi" / "ciadpi_copy").string();
  const std::string notExecutable = (dir_ / "plain").string();
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);

  for (const auto& [path, reason] : {std::pair{missing, "no such file or directory"},
                                     std::pair{notExecutable, "permission denied"}}) {
    const auto begin = Clock::now();
    const StartResult started = manager().start(ctx_, path, {"--port", "1"});
    EXPECT_LT(Clock::now() - begin, 1500ms) << "a failed spawn must not wait for liveness";
    EXPECT_EQ(started.pid, 0);
    EXPECT_FALSE(started.running);
    EXPECT_EQ(started.output, "");
    EXPECT_EQ(started.err.message(), fmt::format("fork/exec {}: {}", path, reason));
  }
  EXPECT_EQ(manager().size(), 0u);
}

TEST_F(ProcessManagerTest, ConcurrentStartsAreSerialised) {
  const auto log = dir_ / "launches";
  const auto path = script("stamp", fmt::format("date +%s%N >> {}\nexec sleep 30", log.string()));
  std::barrier ready(2);
  StartResult results[2];
  {
    std::jthread first([&] {
      ready.arrive_and_wait();
      results[0] = manager().start(ctx_, path, {});
    });
    std::jthread second([&] {
      ready.arrive_and_wait();
      results[1] = manager().start(ctx_, path, {});
    });
  }
  ASSERT_TRUE(results[0].running);
  ASSERT_TRUE(results[1].running);
  std::istringstream stamps(readFile(log));
  long long a = 0, b = 0;
  ASSERT_TRUE(stamps >> a >> b);
  // The second child is launched only once the first start's liveness wait is over.
  EXPECT_GE(std::llabs(b - a), 1'500'000'000LL) << "two starts overlapped";
  EXPECT_EQ(manager().size(), 2u);
  EXPECT_TRUE(manager().stop(results[0].pid).ok());
  EXPECT_TRUE(manager().stop(results[1].pid).ok());
}

TEST_F(ProcessManagerTest, StopOfChildThatDiedOnItsOwnSucceeds) {
  const auto path = script("dies", "sleep 3\nexit 4");
  const StartResult started = manager().start(ctx_, path, {});
  ASSERT_TRUE(started.running);
  // The tracker reaps it as soon as it ends; the entry stays until the stop.
  ASSERT_TRUE(eventually([&] { return processGone(started.pid); }));
  EXPECT_EQ(manager().size(), 1u);
  EXPECT_TRUE(manager().stop(started.pid).ok());
  EXPECT_EQ(manager().size(), 0u);
}

// A wrapper script without exec: the proxy is the shell's child, in the
// shell's process group, and holds the error stream open.
TEST_F(ProcessManagerTest, WrapperWithoutExecIsStoppedWithItsChild) {
  const auto pidFile = dir_ / "grandchild";
  const auto path = script("parent", fmt::format("sleep 30 &\necho $! > {}\nwait", pidFile.string()));
  const StartResult started = manager().start(ctx_, path, {});
  ASSERT_TRUE(started.running);
  const int grandchild = std::stoi(readFile(pidFile));
  EXPECT_TRUE(manager().stop(started.pid).ok()) << "the killed child must be reaped in time";
  EXPECT_TRUE(processGone(started.pid));
  EXPECT_TRUE(eventually([&] { return testing::processEnded(grandchild); }, 2s)) << "the wrapper's child survived";
  if (!testing::processEnded(grandchild)) ::kill(grandchild, SIGKILL);
}

// The leader ends by itself (within the liveness wait, and after it): what it
// left running in its group goes with it, so no orphan holds the port.
TEST_F(ProcessManagerTest, LeaderEndingByItselfTakesItsGroupAlong) {
  for (const char* delay : {"0", "2.5"}) {
    const auto pidFile = dir_ / (std::string("left-") + delay);
    const auto path = script("leaves", fmt::format("sleep 30 &\necho $! > {}\nsleep {}\nexit 3", pidFile.string(), delay));
    const StartResult started = manager().start(ctx_, path, {});
    ASSERT_TRUE(eventually([&] { return fs::exists(pidFile) && !readFile(pidFile).empty(); }, 2s));
    const int left = std::stoi(readFile(pidFile));
    EXPECT_TRUE(eventually([&] { return testing::processEnded(left); }, 5s)) << "delay " << delay;
    if (!testing::processEnded(left)) ::kill(left, SIGKILL);
    EXPECT_EQ(manager().exitStatus(started.pid, 3s).value_or(started.err.message()), "exit status 3");
    EXPECT_TRUE(manager().stop(started.pid).ok());
  }
}

TEST_F(ProcessManagerTest, ExitStatusTellsHowATrackedChildEnded) {
  const auto path = script("alive", "exec sleep 30");
  const StartResult started = manager().start(ctx_, path, {});
  ASSERT_TRUE(started.running);
  EXPECT_EQ(manager().exitStatus(started.pid, 50ms), std::nullopt) << "still running";
  EXPECT_EQ(manager().exitStatus(started.pid + 100000, 0ms), std::nullopt) << "not tracked";
  ::kill(started.pid, SIGKILL);
  EXPECT_EQ(manager().exitStatus(started.pid, 2s), "signal: killed");
  EXPECT_TRUE(manager().stop(started.pid).ok());
  EXPECT_EQ(manager().exitStatus(started.pid, 0ms), std::nullopt) << "stopped: no longer tracked";
}

// A quit or signal must end a start at once: one waiting for its turn
// starts nothing, one in its liveness wait kills its child (and the group).
TEST_F(ProcessManagerTest, CancellationEndsStartsWaitingForTheirTurnAndInTheLivenessWait) {
  const auto launches = dir_ / "launches";
  const auto grandchildren = dir_ / "grandchildren";
  const auto path = script("wrapper", fmt::format("echo $$ >> {}\nsleep 30 &\necho $! >> {}\nwait",
                                                  launches.string(), grandchildren.string()));
  Context run;
  StartResult results[3];
  Clock::time_point returned[3];
  {
    std::vector<std::jthread> starts;
    for (int i = 0; i < 3; ++i) {
      starts.emplace_back([&, i] {
        results[i] = manager().start(run, path, {});
        returned[i] = Clock::now();
      });
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(launches); }, 2s));
    std::this_thread::sleep_for(300ms);  // the first start is in its liveness wait, two wait for their turn
    const auto cancelled = Clock::now();
    run.cancel();
    starts.clear();
    for (const auto& at : returned) EXPECT_LT(at - cancelled, 500ms) << "a start did not end on cancellation";
  }
  int spawned = 0;
  for (const StartResult& result : results) {
    EXPECT_FALSE(result.running);
    EXPECT_TRUE(is(result.err, ErrContextCanceled)) << result.err.message();
    if (result.pid != 0) {
      ++spawned;
      EXPECT_TRUE(processGone(result.pid));
    }
  }
  EXPECT_EQ(spawned, 1) << "only the start in its liveness wait had a child";
  EXPECT_EQ(readFile(launches).find('\n'), readFile(launches).size() - 1) << "a child was launched after the cancel";
  const int grandchild = std::stoi(readFile(grandchildren));
  EXPECT_TRUE(eventually([&] { return testing::processEnded(grandchild); }, 2s));
  EXPECT_EQ(manager().size(), 0u);

  // An already-cancelled run starts nothing at all.
  const StartResult late = manager().start(run, path, {});
  EXPECT_EQ(late.pid, 0);
  EXPECT_TRUE(is(late.err, ErrContextCanceled));
}

TEST_F(ProcessManagerTest, CleanupKillsAndReapsEveryChild) {
  manager().cleanup();  // empty table: nothing to do
  const auto path = script("alive", "exec sleep 30");
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) {
    const StartResult started = manager().start(ctx_, path, {});
    ASSERT_TRUE(started.running);
    pids.push_back(started.pid);
  }
  EXPECT_EQ(manager().size(), 3u);
  manager().cleanup();
  EXPECT_EQ(manager().size(), 0u);
  for (int pid : pids) EXPECT_TRUE(processGone(pid)) << pid;
  EXPECT_TRUE(noChildLeft());
}

TEST_F(ProcessManagerTest, ProgramProcessManagerIsOneTableThatTheExitCleanupEmpties) {
  const auto path = script("alive", "exec sleep 30");
  ProcessManager& first = programProcessManager();
  ProcessManager& second = programProcessManager();
  const StartResult a = first.start(ctx_, path, {});
  const StartResult b = second.start(ctx_, path, {});
  ASSERT_TRUE(a.running && b.running);
  EXPECT_EQ(programProcessManager().size(), 2u);
  EXPECT_TRUE(second.stop(a.pid).ok());  // any handle reaches any copy
  EXPECT_TRUE(processGone(a.pid));
  programProcessManager().cleanup();  // what the program runs at exit
  EXPECT_EQ(programProcessManager().size(), 0u);
  EXPECT_TRUE(processGone(b.pid));
}

#ifdef QUORLIX_STANDIN_PROXY
TEST_F(ProcessManagerTest, StandInProxyReportsBusyPort) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  const StartResult busy = manager().start(ctx_, QUORLIX_STANDIN_PROXY, {"--ip", "127.0.0.1", "--port", port});
  EXPECT_FALSE(busy.running);
  EXPECT_NE(busy.output.find("bind:"), std::string::npos) << busy.output;
  EXPECT_FALSE(busy.err.ok());
  ::close(listener);

  const StartResult up = manager().start(ctx_, QUORLIX_STANDIN_PROXY, {"--ip", "127.0.0.1", "--port", port, "--split", "1+s"});
  EXPECT_TRUE(up.running) << up.output;
  EXPECT_TRUE(manager().stop(up.pid).ok());
}
#endif

}  // namespace
}  // namespace quorlix::engine
