#include "engine/process_manager.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/proxy_args.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "helper_process.hpp"

namespace quorlix::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool processGone(Pid pid) { return ::kill(pid.value, 0) != 0 && errno == ESRCH; }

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

// No child of these tests listens on this port: their starts end when the
// child does, or as failed starts after the liveness wait.
constexpr Port kQuietPort{1};

// The shell line that makes a copy of the stand-in proxy listen on
// 127.0.0.1:<port>, as the real proxy does with --ip and --port.
std::string standinListening(Port port) {
  return fmt::format("'{}' --ip 127.0.0.1 --port {}", QUORLIX_STANDIN_PROXY, port.value);
}

class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorlix-pm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    manager_.emplace(sentinel_);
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

  // A copy that comes up: a script that runs the stand-in with the
  // arguments it is given, started on a free port of its own.
  std::expected<RunningCopy, StartFailure> startListening(const Context& ctx) {
    if (aliveScript_.empty()) {
      aliveScript_ = script("alive", fmt::format("exec '{}' --ip 127.0.0.1 \"$@\"", QUORLIX_STANDIN_PROXY));
    }
    const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
    return manager().start(ctx, aliveScript_, {"--port", std::to_string(port.value)}, port);
  }
  std::expected<RunningCopy, StartFailure> startListening() { return startListening(ctx_); }

  Context ctx_;
  fs::path dir_;
  CopySentinel sentinel_;  // idle: these tests kill nothing behind the manager's back
  std::optional<ChildProcessManager> manager_;
  std::string aliveScript_;
};

TEST_F(ProcessManagerTest, ListeningChildIsStartedAndStopped) {
  const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
  const auto path = script("noisy", "echo noise >&2\nexec " + standinListening(port));
  auto started = manager().start(ctx_, path, {}, port);
  ASSERT_TRUE(started) << started.error().reason.message();
  const Pid pid = started->pid();
  EXPECT_GT(pid.value, 0);
  EXPECT_EQ(started->port(), port);
  EXPECT_EQ(manager().size(), 1u);

  EXPECT_TRUE(started->stop().ok());
  EXPECT_EQ(manager().size(), 0u);
  EXPECT_TRUE(processGone(pid));
  // Stopping again does nothing and succeeds.
  EXPECT_TRUE(started->stop().ok());
  EXPECT_TRUE(manager().stop(pid).ok());
}

// The copy as a value: it stops its process when it goes out of scope, and
// only the value that owns it does.
TEST_F(ProcessManagerTest, RunningCopyStopsItsProcessWhenItsOwnerEnds) {
  Pid pid;
  {
    auto started = startListening();
    ASSERT_TRUE(started);
    pid = started->pid();
    std::optional<RunningCopy> first(std::move(*started));
    const RunningCopy owner = std::move(*first);
    first.reset();
    EXPECT_FALSE(processGone(pid)) << "a moved-from copy stopped the process";
    EXPECT_FALSE(owner.exitStatus(0ms).has_value()) << "still running";
  }
  EXPECT_TRUE(processGone(pid)) << "the copy outlived its value";
  EXPECT_EQ(manager().size(), 0u);

  // Assigning over a copy stops the one it held; a released copy is left to
  // its manager.
  Pid released;
  {
    auto first = startListening();
    auto second = startListening();
    ASSERT_TRUE(first && second);
    const Pid firstPid = first->pid();
    const Pid secondPid = second->pid();
    *first = std::move(*second);
    EXPECT_TRUE(processGone(firstPid)) << "the copy assigned over is still running";
    EXPECT_EQ(first->pid(), secondPid);
    released = first->release();
    EXPECT_FALSE(first->exitStatus(0ms).has_value()) << "a released value answers for nothing";
  }
  EXPECT_FALSE(processGone(released)) << "a released copy was stopped";
  EXPECT_EQ(manager().size(), 1u);
  EXPECT_TRUE(manager().stop(released).ok());
  EXPECT_TRUE(processGone(released));
}

TEST_F(ProcessManagerTest, ChildGetsArgumentsAndNullStandardInput) {
  const auto out = dir_ / "seen";
  const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
  const auto path = script("args", fmt::format("printf '%s|' \"$0\" \"$@\" > {0}\n"
                                               "if read line; then echo got-input >> {0}; fi\n"
                                               "exec {1}",
                                               out.string(), standinListening(port)));
  const auto started = manager().start(ctx_, path, {"--port", "1080", "a b", ""}, port);
  ASSERT_TRUE(started);
  EXPECT_EQ(readFile(out), path + "|--port|1080|a b||");
}

struct EarlyExitCase {
  const char* name;
  std::string body;
  std::string output;
  ExitStatus ended;
};

class EarlyExit : public ProcessManagerTest, public ::testing::WithParamInterface<EarlyExitCase> {};

TEST_P(EarlyExit, ChildEndingWithinLivenessWaitIsNotRunning) {
  const auto path = script("early", GetParam().body);
  const auto started = manager().start(ctx_, path, {}, kQuietPort);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().errorOutput, GetParam().output);
  EXPECT_TRUE(started.error().reason.ok()) << started.error().reason.message();
  EXPECT_EQ(started.error().ended, GetParam().ended);
  EXPECT_EQ(manager().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyExit,
    ::testing::Values(EarlyExitCase{"port_busy", "echo 'bind: Address already in use' >&2\nexit 1",
                                    "bind: Address already in use\n", ExitStatus::exited(1)},
                      EarlyExitCase{"clean_exit", "exit 0", "", ExitStatus::exited(0)},
                      EarlyExitCase{"stdout_discarded", "echo to-stdout\necho to-stderr >&2\nexit 255", "to-stderr\n",
                                    ExitStatus::exited(255)},
                      EarlyExitCase{"killed_by_signal", "printf partial >&2\nkill -9 $$", "partial",
                                    ExitStatus::killedBy(SIGKILL)},
                      // More than a pipe's worth of error output arrives whole.
                      EarlyExitCase{"large_output",
                                    "i=0\nwhile [ $i -lt 3000 ]; do echo 0123456789012345678901234567890 >&2; "
                                    "i=$((i+1)); done\nexit 2",
                                    [] {
                                      std::string s;
                                      for (int i = 0; i < 3000; ++i) s += "0123456789012345678901234567890\n";
                                      return s;
                                    }(),
                                    ExitStatus::exited(2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessManagerTest, SpawnFailureReturnsWithoutLivenessWait) {
  const std::string missing = (dir_ / "byedpi" / "ciadpi_copy").string();
  const std::string notExecutable = (dir_ / "plain").string();
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);

  for (const auto& [path, reason] :
       {std::pair{missing, "no such file or directory"}, std::pair{notExecutable, "permission denied"}}) {
    const auto begin = Clock::now();
    const auto started = manager().start(ctx_, path, {"--port", "1"}, kQuietPort);
    EXPECT_LT(Clock::now() - begin, 1500ms) << "a failed spawn must not wait for liveness";
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().errorOutput, "");
    EXPECT_TRUE(started.error().spawnFailed);
    EXPECT_EQ(started.error().reason.message(), fmt::format("fork/exec {}: {}", path, reason));
  }
  EXPECT_EQ(manager().size(), 0u);
}

// Starts take turns only to spawn: two copies that never listen both wait
// out their liveness wait side by side, and both are failed starts.
TEST_F(ProcessManagerTest, ConcurrentStartsOverlapInTheirWaits) {
  const auto log = dir_ / "launches";
  const auto path = script("stamp", fmt::format("date +%s%N >> {}\nexec sleep 30", log.string()));
  std::barrier ready(2);
  std::optional<std::expected<RunningCopy, StartFailure>> results[2];
  {
    std::jthread first([&] {
      ready.arrive_and_wait();
      results[0].emplace(manager().start(ctx_, path, {}, kQuietPort));
    });
    std::jthread second([&] {
      ready.arrive_and_wait();
      results[1].emplace(manager().start(ctx_, path, {}, kQuietPort));
    });
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().reason.message(), "not listening");
  }
  std::istringstream stamps(readFile(log));
  long long a = 0, b = 0;
  ASSERT_TRUE(stamps >> a >> b);
  EXPECT_LT(std::llabs(b - a), 1'500'000'000LL) << "the second start waited for the first one's liveness wait";
  EXPECT_EQ(manager().size(), 0u);
}

TEST_F(ProcessManagerTest, StopOfChildThatDiedOnItsOwnSucceeds) {
  const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
  const auto path = script("dies", standinListening(port) + " &\nsleep 1\nexit 4");
  auto started = manager().start(ctx_, path, {}, port);
  ASSERT_TRUE(started);
  // The tracker reaps it as soon as it ends; the entry stays until the stop.
  ASSERT_TRUE(eventually([&] { return processGone(started->pid()); }));
  EXPECT_EQ(manager().size(), 1u);
  EXPECT_TRUE(started->stop().ok());
  EXPECT_EQ(manager().size(), 0u);
}

// A wrapper script without exec: the proxy is the shell's child, in the
// shell's process group, and holds the error stream open.
TEST_F(ProcessManagerTest, WrapperWithoutExecIsStoppedWithItsChild) {
  const auto pidFile = dir_ / "grandchild";
  const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
  const auto path = script("parent", fmt::format("{} &\necho $! > {}\nwait", standinListening(port), pidFile.string()));
  auto started = manager().start(ctx_, path, {}, port);
  ASSERT_TRUE(started);
  const int grandchild = std::stoi(readFile(pidFile));
  EXPECT_TRUE(started->stop().ok()) << "the killed child must be reaped in time";
  EXPECT_TRUE(processGone(started->pid()));
  EXPECT_TRUE(eventually([&] { return testing::processEnded(grandchild); }, 2s)) << "the wrapper's child survived";
  if (!testing::processEnded(grandchild)) ::kill(grandchild, SIGKILL);
}

// The leader ends by itself (within the liveness wait, and after it): what it
// left running in its group goes with it, so no orphan holds the port.
TEST_F(ProcessManagerTest, LeaderEndingByItselfTakesItsGroupAlong) {
  for (const char* delay : {"0", "2.5"}) {
    const auto pidFile = dir_ / (std::string("left-") + delay);
    const Port port{static_cast<std::uint16_t>(test::freeListenPort())};
    const auto path = script(
        "leaves", fmt::format("{} &\necho $! > {}\nsleep {}\nexit 3", standinListening(port), pidFile.string(), delay));
    auto started = manager().start(ctx_, path, {}, port);
    ASSERT_TRUE(eventually([&] { return fs::exists(pidFile) && !readFile(pidFile).empty(); }, 2s));
    const int left = std::stoi(readFile(pidFile));
    EXPECT_TRUE(eventually([&] { return testing::processEnded(left); }, 5s)) << "delay " << delay;
    if (!testing::processEnded(left)) ::kill(left, SIGKILL);
    // Ended before it listened: a failed start; after it: the copy's exit.
    const std::optional<WaitResult> ended = started ? started->exitStatus(3s) : started.error().ended;
    ASSERT_TRUE(ended && *ended) << "delay " << delay;
    EXPECT_EQ(**ended, ExitStatus::exited(3));
    if (started) {
      EXPECT_TRUE(started->stop().ok());
    }
  }
}

TEST_F(ProcessManagerTest, ExitStatusTellsHowATrackedChildEnded) {
  auto started = startListening();
  ASSERT_TRUE(started);
  const Pid pid = started->pid();
  EXPECT_FALSE(started->exitStatus(50ms).has_value()) << "still running";
  EXPECT_FALSE(manager().exitStatus(Pid{pid.value + 100000}, 0ms).has_value()) << "not tracked";
  ::kill(pid.value, SIGKILL);
  const std::optional<WaitResult> ended = started->exitStatus(2s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ(**ended, ExitStatus::killedBy(SIGKILL));
  EXPECT_TRUE(started->stop().ok());
  EXPECT_FALSE(manager().exitStatus(pid, 0ms).has_value()) << "stopped: no longer tracked";
}

// A quit or signal must end a start at once: every start in its wait kills
// its child (and the group), and a cancelled run spawns nothing more.
TEST_F(ProcessManagerTest, CancellationEndsStartsInTheirWait) {
  const auto launches = dir_ / "launches";
  const auto grandchildren = dir_ / "grandchildren";
  const auto path = script("wrapper", fmt::format("echo $$ >> {}\nsleep 30 &\necho $! >> {}\nwait", launches.string(),
                                                  grandchildren.string()));
  const auto lineCount = [](const fs::path& file) {
    const std::string text = fs::exists(file) ? readFile(file) : std::string();
    return std::ranges::count(text, '\n');
  };
  Context run;
  std::optional<std::expected<RunningCopy, StartFailure>> results[3];
  Clock::time_point returned[3];
  {
    std::vector<std::jthread> starts;
    for (int i = 0; i < 3; ++i) {
      starts.emplace_back([&, i] {
        results[i].emplace(manager().start(run, path, {}, kQuietPort));
        returned[i] = Clock::now();
      });
    }
    ASSERT_TRUE(eventually([&] { return lineCount(grandchildren) == 3; }, 2s));
    const auto cancelled = Clock::now();
    run.cancel();
    starts.clear();
    for (const auto& at : returned) EXPECT_LT(at - cancelled, 500ms) << "a start did not end on cancellation";
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(is(result->error().reason, ErrContextCanceled)) << result->error().reason.message();
  }
  std::istringstream launched(readFile(launches));
  for (pid_t leader = 0; launched >> leader;) EXPECT_TRUE(processGone(Pid{leader})) << leader;
  std::istringstream left(readFile(grandchildren));
  for (int grandchild = 0; left >> grandchild;) {
    EXPECT_TRUE(eventually([&] { return testing::processEnded(grandchild); }, 2s)) << grandchild;
  }
  EXPECT_EQ(manager().size(), 0u);

  // An already-cancelled run starts nothing at all.
  const auto late = manager().start(run, path, {}, kQuietPort);
  ASSERT_FALSE(late);
  EXPECT_TRUE(is(late.error().reason, ErrContextCanceled));
  EXPECT_EQ(lineCount(launches), 3) << "a child was launched after the cancel";
}

TEST_F(ProcessManagerTest, CleanupKillsAndReapsEveryChild) {
  manager().cleanup();              // empty table: nothing to do
  std::vector<RunningCopy> copies;  // held, so that only the clean-up stops them
  for (int i = 0; i < 3; ++i) {
    auto started = startListening();
    ASSERT_TRUE(started);
    copies.push_back(std::move(*started));
  }
  EXPECT_EQ(manager().size(), 3u);
  manager().cleanup();
  EXPECT_EQ(manager().size(), 0u);
  for (const RunningCopy& copy : copies) EXPECT_TRUE(processGone(copy.pid())) << copy.pid().value;
  EXPECT_TRUE(noChildLeft());
}

#ifdef QUORLIX_STANDIN_PROXY
// A listening socket on a free loopback port, held by this test program.
class ForeignListener {
 public:
  ForeignListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listener: " << std::strerror(errno);
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~ForeignListener() { close(); }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  std::uint16_t port() const { return port_; }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  // Whether anything connected to it.
  bool wasConnected() const {
    pollfd pending{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&pending, 1, 0) > 0;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

struct StartOutcomeCase {
  const char* name;
  // The copy's script; $PROXY is the stand-in proxy, $PORT the port given to the start.
  const char* body;
  bool foreignListener;  // another program holds the port during the start
  bool running;
  // The start's failure as a report gives it, for a copy that did not come up.
  const char* failure;
};

std::ostream& operator<<(std::ostream& out, const StartOutcomeCase& c) { return out << c.name; }

class StartOutcome : public ProcessManagerTest, public ::testing::WithParamInterface<StartOutcomeCase> {};

// A copy is up once its own group listens on 127.0.0.1 and its port, whatever
// else listens there; a copy that ends first gives the failure a report shows,
// with the copy's own words; a copy that does neither is stopped after the
// liveness wait and is a failed start too, never taken for what listens there.
TEST_P(StartOutcome, IsDecidedFromTheCopysOwnSockets) {
  const StartOutcomeCase& c = GetParam();
  ForeignListener foreign;
  const Port port{foreign.port()};
  if (!c.foreignListener) foreign.close();
  const auto path = script("copy", fmt::format("PROXY='{}'\nPORT={}\n{}", QUORLIX_STANDIN_PROXY, port.value, c.body));

  const auto begin = Clock::now();
  auto started = manager().start(ctx_, path, {}, port);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  std::printf("[ %-28s ] start decided in %lld ms\n", c.name, static_cast<long long>(took.count()));
  RecordProperty("start_ms", static_cast<int>(took.count()));

  ASSERT_EQ(started.has_value(), c.running)
      << (started ? "" : started.error().errorOutput + started.error().reason.message());
  if (c.running) {
    EXPECT_LT(took, kLivenessWait);
    EXPECT_TRUE(started->stop().ok());
  } else {
    EXPECT_EQ(generateProcessErrorMessage(port, started.error().errorOutput),
              fmt::format(fmt::runtime(c.failure), port.value));
    EXPECT_EQ(manager().size(), 0u);
  }
  EXPECT_FALSE(foreign.wasConnected()) << "the start connected to another program's listener";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartOutcome,
    ::testing::Values(
        StartOutcomeCase{"listens_at_once", "exec \"$PROXY\" --ip 127.0.0.1 --port $PORT", false, true, ""},
        StartOutcomeCase{"listens_after_300ms", "sleep 0.3\nexec \"$PROXY\" --ip 127.0.0.1 --port $PORT", false, true,
                         ""},
        // The proxy's default address, all interfaces, covers 127.0.0.1.
        StartOutcomeCase{"listens_on_the_wildcard", "exec \"$PROXY\" --ip 0.0.0.0 --port $PORT", false, true, ""},
        // A wrapper that does not exec: the listener is the leader's child.
        StartOutcomeCase{"wrapper_child_listens", "\"$PROXY\" --ip 127.0.0.1 --port $PORT &\nwait", false, true, ""},
        // Listening on ::1 only, it cannot be reached on 127.0.0.1.
        StartOutcomeCase{"listens_on_ipv6_loopback_only", "exec \"$PROXY\" --ip ::1 --port $PORT", false, false,
                         "ciadpi not running after 2 seconds"},
        // The real proxy's bind failure, seen while another program holds
        // the port: the start must not take that program for the copy.
        StartOutcomeCase{"port_held_by_another_program", "echo 'bind: Address already in use' >&2\nsleep 0.3\nexit 255",
                         true, false, "ciadpi port {} is busy. Please change port"},
        StartOutcomeCase{"stand_in_finds_port_taken", "exec \"$PROXY\" --ip 127.0.0.1 --port $PORT", true, false,
                         "ciadpi port {} is busy. Please change port"},
        // The proxy's own words follow the text: its first line, trimmed.
        StartOutcomeCase{"exits_with_other_error", "echo '  invalid value: -s \"1\"  ' >&2\necho more >&2\nexit 254",
                         false, false, "ciadpi not running after 2 seconds: invalid value: -s \"1\""},
        // Another bind failure is not a taken port.
        StartOutcomeCase{"may_not_bind", "echo 'bind: Permission denied' >&2\nexit 255", false, false,
                         "ciadpi not running after 2 seconds: bind: Permission denied"},
        // Never listening, beside another program's listener on its port:
        // stopped at the end of the wait and never probed.
        StartOutcomeCase{"never_listens_beside_another_listener", "echo waiting >&2\nexec sleep 30", true, false,
                         "ciadpi not running after 2 seconds: waiting"},
        StartOutcomeCase{"killed_before_listening", "sleep 0.1\nkill -9 $$", false, false,
                         "ciadpi not running after 2 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace quorlix::engine
