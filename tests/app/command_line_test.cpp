// The real binary in fresh workspaces: what it prints, where, and its status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "fixtures/support/ports.hpp"
#include "run_binary.hpp"

namespace quorlix::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUsage = readFile(QUORLIX_SOURCE_DIR "/tests/app/usage.golden");

std::vector<std::string> resultFiles() {
  return {"results_0.txt",     "results_1_10.txt",  "results_11_20.txt", "results_21_30.txt",
          "results_31_40.txt", "results_41_50.txt", "results_51_60.txt", "results_61_70.txt",
          "results_71_80.txt", "results_81_90.txt", "results_91_99.txt", "results_100.txt"};
}

// Ports for the two workers of mainArgs().
const std::string kTwoPorts = R"({"byedpi":{"thread_1_port":10801,"thread_2_port":10802}})";

// A complete main-mode command line; cases replace or drop single flags.
std::vector<std::string> mainArgs() {
  return {"--target=https://example.com", "--http-method=GET", "--http-version=1.1", "--tls-version=1.3",
          "--connection-timeout=5",       "--timeout=10",      "--threads=2",        "--strategies-file=s.txt"};
}

TEST(CommandLine, NoArgumentsPrintsUsageAndTouchesNothing) {
  TempDir dir;
  makeWorkspace(dir.path());
  RunOutput r = runQuorlix(dir.path(), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir / "results/results_0.txt"), "old report\n");
}

struct ParseCase {
  std::vector<std::string> args;
  std::string err;  // the one error line, empty for help
  int status;
};

TEST(CommandLine, ParseFaultsPrintOneLineThenUsage) {
  const std::vector<ParseCase> cases = {
      {{"--help"}, "", 0},
      {{"-h"}, "", 0},
      {{"--bogus"}, "flag provided but not defined: -bogus\n", 2},
      {{"--threads"}, "flag needs an argument: -threads\n", 2},
      {{"--threads=abc"}, "invalid value \"abc\" for flag -threads: parse error\n", 2},
      {{"--threads", "99999999999"}, "invalid value \"99999999999\" for flag -threads: value out of range\n", 2},
      {{"--skip-certificate-check=maybe"},
       "invalid boolean value \"maybe\" for -skip-certificate-check: parse error\n",
       2},
      {{"---threads=1"}, "bad flag syntax: ---threads=1\n", 2},
      {{"-=1"}, "bad flag syntax: -=1\n", 2},
      // A stray word would otherwise drop the flags after it without a word.
      {{"--http-method", "GET", "HEAD", "--skip-expired-certificate"},
       "arguments left over after the flags: \"HEAD\" \"--skip-expired-certificate\"\n",
       2},
      {{"run"}, "arguments left over after the flags: \"run\"\n", 2},
      {{"--timeout=" + std::string(10000, '7')},
       "invalid value \"" + std::string(10000, '7') + "\" for flag -timeout: value out of range\n",
       2},
  };
  TempDir dir;
  makeWorkspace(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0].substr(0, 40));
    RunOutput r = runQuorlix(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, kUsage);
  }
  EXPECT_EQ(readFile(dir / "results/results_0.txt"), "old report\n");
}

struct WorkspaceCase {
  std::string name;
  std::function<void(const std::string&)> breakIt;
  std::string err;
};

TEST(CommandLine, WorkspaceFaultsAreReportedInCheckOrder) {
  const std::string pre = "Runtime error: file system check failed: ";
  const std::vector<WorkspaceCase> cases = {
      {"empty directory", [](const std::string& d) { fs::remove_all(d), fs::create_directory(d); },
       pre + "directory 'byedpi' not found: stat byedpi: no such file or directory\n"},
      {"proxy not executable", [](const std::string& d) { chmod((d + "/byedpi/ciadpi_copy").c_str(), 0644); },
       pre + "'byedpi/ciadpi_copy' no execute permission\n"},
      {"proxy is a directory",
       [](const std::string& d) {
         fs::remove(d + "/byedpi/ciadpi_copy");
         fs::create_directory(d + "/byedpi/ciadpi_copy");
       },
       pre + "'byedpi/ciadpi_copy' is directory, expected file\n"},
      {"first result file missing", [](const std::string& d) { fs::remove(d + "/results/results_0.txt"); },
       pre + "cannot read 'results/results_0.txt': open results/results_0.txt: no such file or directory\n"},
      {"targets missing", [](const std::string& d) { fs::remove_all(d + "/targets"); },
       pre + "directory 'targets' not found: stat targets: no such file or directory\n"},
      {"config missing", [](const std::string& d) { fs::remove(d + "/config.json"); },
       pre + "config_open_failed: open config.json: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeWorkspace(dir.path());
    c.breakIt(dir.path());
    RunOutput r = runQuorlix(dir.path(), mainArgs());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, AFaultyResultFileStopsTheStartWithNoFileEmptied) {
  TempDir dir;
  makeWorkspace(dir.path());
  // A directory cannot be opened for appending, not even by root.
  fs::remove(dir / "results/results_51_60.txt");
  fs::create_directory(dir / "results/results_51_60.txt");
  RunOutput r = runQuorlix(dir.path(), mainArgs());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Runtime error: file system check failed: cannot write to 'results/results_51_60.txt': "
            "open results/results_51_60.txt: is a directory\n");
  EXPECT_EQ(readFile(dir / "results/results_41_50.txt"), "old report\n");
  EXPECT_EQ(readFile(dir / "results/results_61_70.txt"), "old report\n");
}

TEST(CommandLine, ConfigFaults) {
  struct Case {
    std::string json;
    std::string errPrefix;
  };
  const std::vector<Case> cases = {
      {"", "Runtime error: file system check failed: config_parse_failed: "},
      {"{} x", "Runtime error: file system check failed: config_parse_failed: "},
      {"\xEF\xBB\xBF{}", "Runtime error: file system check failed: config_parse_failed: "},
      {R"({"byedpi":{"thread_1_port":8080.5}})", "Runtime error: file system check failed: config_parse_failed: "},
      {R"({"byedpi":{"thread_1_port":"8080"}})", "Runtime error: file system check failed: config_parse_failed: "},
      {"\x01\xff\xfe random \x00 bytes", "Runtime error: file system check failed: config_parse_failed: "},
      {R"({"generator":{"arguments":{"split":{"random_values":["two words"]}}}})",
       "Runtime error: file system check failed: space_in_value: 'two words'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    TempDir dir;
    makeWorkspace(dir.path(), c.json);
    RunOutput r = runQuorlix(dir.path(), mainArgs());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, c.errPrefix.size()), c.errPrefix);
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

struct ValidationCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(CommandLine, FlagRulesInOrderAfterTheWorkspaceCheck) {
  auto with = [](std::vector<std::string> replace) {
    std::vector<std::string> args = mainArgs();
    for (const auto& r : replace) {
      auto name = r.substr(0, r.find('='));
      for (auto& a : args)
        if (a.substr(0, a.find('=')) == name) a = r;
    }
    return args;
  };
  const std::string pre = "Runtime error: ";
  const std::vector<ValidationCase> cases = {
      {{"--target=https://x"},
       pre + "missing required flags for selected mode: --http-method, --http-version, "
             "--tls-version, --strategies-file, --connection-timeout, --timeout, --threads\n"},
      {{"--generate-strategies=g.txt", "--threads=4"}, pre + "--generate-strategies must be used alone\n"},
      {{"--generate-strategies=a/b"}, pre + "strategies directory error: filename cannot contain path separators\n"},
      {with({"--connection-timeout=10", "--timeout=5"}), pre + "overall timeout must be >= connection timeout\n"},
      {with({"--connection-timeout=-1"}), pre + "connection timeout must be greater than 0\n"},
      {with({"--target=http://"}),
       pre + "target must be http(s) URL or filename in 'targets' folder: invalid URL format\n"},
      {with({"--target=ftp://x"}), pre + "targets file error: filename cannot contain path separators\n"},
      {with({"--target=list.txt"}), pre + "targets file error: file not found\n"},
      {with({"--http-method=get+"}), pre + "invalid HTTP method: ''\n"},
      {with({"--http-method=put", "--threads=99"}), pre + "invalid HTTP method: 'PUT'\n"},
      {with({"--tls-version=auto+tls1"}), pre + "invalid TLS version: 'tls1'\n"},
      {with({"--threads=37"}), pre + "threads must be between 1 and 36\n"},
      {with({"--threads=-3"}), pre + "threads must be between 1 and 36\n"},
      {[&] {
         auto a = mainArgs();
         a.push_back("--skip-certificate-check");
         a.push_back("--skip-expired-certificate");
         return a;
       }(),
       pre + "--skip-certificate-check cannot be used with other skip flags\n"},
      {with({"--strategies-file=none.txt"}), pre + "strategies file error: file not found\n"},
      {with({"--http-version=3", "--tls-version=1.2"}),
       pre + "no valid HTTP/TLS version combinations: HTTP/3 requires TLS 1.3 or AUTO\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    makeWorkspace(dir.path());
    writeFile(dir / "strategies/s.txt", "--split 1\n");
    RunOutput r = runQuorlix(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The workspace check ran first but empties nothing.
    EXPECT_EQ(readFile(dir / "results/results_100.txt"), "old report\n");
  }
}

TEST(CommandLine, OversizedAndBinaryListsFailCleanly) {
  TempDir dir;
  makeWorkspace(dir.path(), kTwoPorts);
  std::string hugeLine(100 * 1024 * 1024, 'a');
  writeFile(dir / "targets/big.txt", hugeLine);
  hugeLine.clear();
  hugeLine.shrink_to_fit();
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37) % 256));
  writeFile(dir / "strategies/s.txt", binary);
  auto args = mainArgs();
  args[0] = "--target=big.txt";
  RunOutput r = runQuorlix(dir.path(), args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Runtime error: failed to load targets: scanner error on targets/big.txt: ", 0), 0u) << r.err;

  // The binary strategies file loads (its lines are strategies like any
  // other); the run then stops at the dashboard, which needs a terminal.
  writeFile(dir / "targets/big.txt", "https://example.com\n");
  r = runQuorlix(dir.path(), args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Runtime error: TUI initialization failed: failed to create screen: standard input is not a terminal\n");
}

// Each result file gets its own old text, so that a byte-for-byte comparison
// also shows that no file took another's content.
void writeOldReports(const std::string& dir) {
  for (const std::string& name : resultFiles()) writeFile(dir + "/results/" + name, "old report of " + name + "\n");
}

// The names of result files that no longer hold their old text.
std::vector<std::string> changedResultFiles(const std::string& dir) {
  std::vector<std::string> changed;
  for (const std::string& name : resultFiles()) {
    if (readFile(dir + "/results/" + name) != "old report of " + name + "\n") changed.push_back(name);
  }
  return changed;
}

// Replaces the proxy file with an executable file of the given bytes.
std::function<void(const std::string&)> proxyFile(std::string content) {
  return [content = std::move(content)](const std::string& d) {
    writeFile(d + "/byedpi/ciadpi_copy", content);
    chmod((d + "/byedpi/ciadpi_copy").c_str(), 0755);
  };
}

// The header of a 32-bit big-endian MIPS executable: a program for a router,
// not for this machine.
std::string mipsProgramHeader() {
  std::string header(52, '\0');
  header.replace(0, 7,
                 "\x7f"
                 "ELF\x01\x02\x01");
  header[17] = 2;  // e_type: an executable
  header[19] = 8;  // e_machine: MIPS
  header[23] = 1;  // e_version
  return header;
}

std::string machineName() {
  utsname name{};
  return ::uname(&name) == 0 ? name.machine : "";
}

// A start that is refused, for whatever reason, and a generation run leave the
// previous run's reports exactly as they were.
TEST(CommandLine, RefusedStartsAndGenerationLeaveTheResultFilesAlone) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> arrange;
    std::vector<std::string> args;
    std::string err;  // the whole standard error, or its start when it ends in "…"
    int status;
  };
  auto with = [](const std::string& flag) {
    auto args = mainArgs();
    for (auto& a : args)
      if (a.substr(0, a.find('=')) == flag.substr(0, flag.find('='))) a = flag;
    return args;
  };
  auto config = [](const std::string& json) {
    return [json](const std::string& d) { writeFile(d + "/config.json", json); };
  };
  auto targets = [](const std::string& text) {
    return [text](const std::string& d) { writeFile(d + "/targets/t.txt", text); };
  };
  const std::string pre = "Runtime error: ";
  const std::string portRule = "; a port must be between 1 and 65535\n";
  const std::vector<Case> cases = {
      {"threads 0", {}, with("--threads=0"), pre + "missing required flags for selected mode: --threads\n", 1},
      {"broken config", config("{\"byedpi\":"), mainArgs(), pre + "file system check failed: config_parse_failed: …",
       1},
      {"config is a FIFO",
       [](const std::string& d) { fs::remove(d + "/config.json"), mkfifo((d + "/config.json").c_str(), 0600); },
       mainArgs(), pre + "file system check failed: config_open_failed: open config.json: not a regular file\n", 1},
      {"strategies file is a FIFO",
       [](const std::string& d) {
         fs::remove(d + "/strategies/s.txt"), mkfifo((d + "/strategies/s.txt").c_str(), 0600);
       },
       mainArgs(), pre + "strategies file error: open strategies/s.txt: not a regular file\n", 1},
      {"generation with a bad name",
       {},
       {"--generate-strategies=x/y"},
       pre + "strategies directory error: filename cannot contain path separators\n",
       1},
      {"generation without a generator section",
       {},
       {"--generate-strategies=x"},
       pre + "strategy generation failed: no_desync_args\n",
       1},
      {"generation that writes its file",
       config(readFile(QUORLIX_SOURCE_DIR "/workspace-template/config.json")),
       {"--generate-strategies=x"},
       "",
       0},
      {"port missing", config(R"({"byedpi":{"thread_1_port":10801}})"), mainArgs(),
       pre + "invalid_port: thread_2_port in config.json is missing or 0" + portRule, 1},
      {"port 0", config(R"({"byedpi":{"thread_1_port":0,"thread_2_port":10802}})"), mainArgs(),
       pre + "invalid_port: thread_1_port in config.json is missing or 0" + portRule, 1},
      {"port 70000", config(R"({"byedpi":{"thread_1_port":10801,"thread_2_port":70000}})"), mainArgs(),
       pre + "invalid_port: thread_2_port in config.json is 70000" + portRule, 1},
      {"port -1", config(R"({"byedpi":{"thread_1_port":-1,"thread_2_port":10802}})"), mainArgs(),
       pre + "invalid_port: thread_1_port in config.json is -1" + portRule, 1},
      {"same port twice", config(R"({"byedpi":{"thread_1_port":10801,"thread_2_port":10801}})"), mainArgs(),
       pre + "invalid_port: thread_2_port in config.json is 10801, the same as thread_1_port; each worker needs its "
             "own port\n",
       1},
      {"empty targets file", targets(""), with("--target=t.txt"),
       pre + "failed to load targets: targets/t.txt: no target URL in the file\n", 1},
      {"targets file of comments", targets("# targets\n\nexample.com\n"), with("--target=t.txt"),
       pre + "failed to load targets: targets/t.txt: no target URL in the file\n", 1},
      {"scheme alone", targets("https://example.com/\nhttps://\n"), with("--target=t.txt"),
       pre + "failed to load targets: targets/t.txt line 2: invalid URL format\n", 1},
      {"port out of range", targets("# lab\nhttps://localhost:99999/\n"), with("--target=t.txt"),
       pre + "failed to load targets: targets/t.txt line 2: port \"99999\" out of range 1-65535\n", 1},
      {"blanks inside a URL", targets("  https://example.com/a b c\n"), with("--target=t.txt"),
       pre + "failed to load targets: targets/t.txt line 1: blank in URL \"https://example.com/a b c\"\n", 1},
      {"port out of range on the command line",
       {},
       with("--target=https://localhost:99999/"),
       pre + "target must be http(s) URL or filename in 'targets' folder: port \"99999\" out of range 1-65535\n",
       1},
      {"empty strategies file", [](const std::string& d) { writeFile(d + "/strategies/s.txt", " \n\n"); }, mainArgs(),
       pre + "failed to load strategies: strategies/s.txt: no strategy line in the file\n", 1},
      {"dashboard cannot start",
       {},
       mainArgs(),
       pre + "TUI initialization failed: failed to create screen: standard input is not a terminal\n",
       1},
      // The proxy file is run once, with --version, before anything is emptied.
      {"proxy built for another machine", proxyFile(mipsProgramHeader()), mainArgs(),
       pre + "byedpi/ciadpi_copy cannot be run: exec format error: it is not a program for this machine (" +
           machineName() + "): put the ciadpi built for this CPU there\n",
       1},
      {"proxy that is no program", proxyFile("just text\n"), mainArgs(),
       pre + "byedpi/ciadpi_copy cannot be run: exec format error: …", 1},
      {"proxy whose interpreter is missing", proxyFile("#!/nonexistent/sh\n"), mainArgs(),
       pre + "byedpi/ciadpi_copy cannot be run: no such file or directory: the file is there, but the loader or "
             "interpreter it names is missing …",
       1},
      {"wrapper whose program cannot run",
       proxyFile("#!/bin/sh\necho 'exec: ./ciadpi: Exec format error' >&2\nexit 126\n"), mainArgs(),
       pre + "byedpi/ciadpi_copy cannot be run: exit status 126: exec: ./ciadpi: Exec format error\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeWorkspace(dir.path(), kTwoPorts);
    writeFile(dir / "strategies/s.txt", "--split 1\n");
    writeOldReports(dir.path());
    if (c.arrange) c.arrange(dir.path());
    RunOutput r = runQuorlix(dir.path(), c.args, 20);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.ends_with("…")) {
      const std::string start = c.err.substr(0, c.err.size() - std::string("…").size());
      EXPECT_EQ(r.err.substr(0, start.size()), start);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(changedResultFiles(dir.path()), std::vector<std::string>{});
  }
}

// Before anything is emptied a run needs this machine to show who listens on
// a port (/proc) and every worker's port free: a port another program holds
// would give each strategy of its worker a verdict no probe earned.
TEST(CommandLine, StartNeedsFreePortsAndListeningTables) {
  const int held = test::freeListenPort();
  std::optional<test::LoopbackListener> listener(std::in_place, held);
  ASSERT_TRUE(listener->ok());
  TempDir dir;
  makeWorkspace(dir.path(),
                fmt::format(R"({{"byedpi":{{"thread_1_port":{},"thread_2_port":{}}}}})", test::freeListenPort(), held));
  writeFile(dir / "strategies/s.txt", "--split 1\n");
  writeOldReports(dir.path());
  RunOutput r = runQuorlix(dir.path(), mainArgs());
  listener.reset();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fmt::format("Runtime error: port {} (thread_2_port in config.json) is in use by another program: "
                               "test_app (pid {}); free it or give the worker another port\n",
                               held, ::getpid()));
  EXPECT_EQ(changedResultFiles(dir.path()), std::vector<std::string>{});

  if (::geteuid() != 0) GTEST_SKIP() << "an empty /proc needs a mount namespace, which needs root";
  EXPECT_EQ(runQuorlixInShell(dir.path(), "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"'",
                              mainArgs(), "> out.txt 2> err.txt"),
            1);
  // A sanitizer's runtime adds lines of its own without /proc: only ours count.
  std::istringstream err(readFile(dir / "err.txt"));
  std::vector<std::string> ours;
  for (std::string line; std::getline(err, line);) {
    if (!line.starts_with("==") && !line.starts_with("False positive") && !line.starts_with("For details")) {
      ours.push_back(line);
    }
  }
  EXPECT_EQ(ours, std::vector<std::string>{"Runtime error: cannot see which programs listen on their ports: "
                                           "/proc/net/tcp cannot be read (is /proc mounted?); without it no proxy "
                                           "copy can be seen listening"});
  EXPECT_EQ(changedResultFiles(dir.path()), std::vector<std::string>{});
}

// Steps of a terminal run before its output is read: beforeStart gets the
// terminal's name before quorlix starts, beforeReading quorlix's pid.
struct TerminalHooks {
  std::function<void(const std::string& terminal)> beforeStart;
  std::function<void(pid_t)> beforeReading;
};

// quorlix with standard input and output on a pseudo-terminal of its own,
// standard error on a pipe and TERM as given. Once the terminal shows `cue`,
// whileRunning is called with the terminal's master side, to type keys.
struct TerminalRun {
  std::string screen, err;
  int status = -1;
  bool modesRestored = false;  // the terminal's modes after the run are those before it
};

TerminalRun runOnTerminal(const std::string& workdir, const std::vector<std::string>& args, const std::string& term,
                          const std::string& cue = {}, const std::function<void(int)>& whileRunning = {},
                          const TerminalHooks& hooks = {}) {
  TerminalRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("posix_openpt");
  const std::string slaveName = ::ptsname(master);
  // Held open here so that the modes can be read after quorlix has gone.
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{24, 100, 0, 0};
  ::ioctl(slave, TIOCSWINSZ, &size);
  termios before{}, after{};
  ::tcgetattr(slave, &before);
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (hooks.beforeStart) hooks.beforeStart(slaveName);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int tty = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(errPipe[1], 2);
    ::setenv("TERM", term.c_str(), 1);
    if (::chdir(workdir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(QUORLIX_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QUORLIX_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(errPipe[1]);
  if (hooks.beforeReading) hooks.beforeReading(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool cued = cue.empty();
  int wstatus = 0;
  bool ended = false;
  auto drain = [&](int timeoutMs) {
    pollfd fds[2] = {{master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    ::poll(fds, 2, timeoutMs);
    char buf[65536];
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) run.screen.append(buf, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
      if (n > 0) run.err.append(buf, static_cast<std::size_t>(n));
    }
  };
  while (!ended) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "quorlix did not end in time";
      ::kill(pid, SIGKILL);
    }
    drain(50);
    if (!cued && run.screen.find(cue) != std::string::npos) {
      cued = true;
      if (whileRunning) whileRunning(master);
    }
    ended = ::waitpid(pid, &wstatus, WNOHANG) == pid;
  }
  for (int i = 0; i < 5; ++i) drain(10);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  ::tcgetattr(slave, &after);
  run.modesRestored = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                      before.c_lflag == after.c_lflag && before.c_cflag == after.c_cflag;
  ::close(errPipe[0]);
  ::close(slave);
  ::close(master);
  return run;
}

// A workspace whose run can pass every check on a terminal: one worker, one
// strategy, and a proxy that notes its start and exits at once.
void makeTerminalWorkspace(const std::string& dir) {
  makeWorkspace(dir, R"({"byedpi":{"thread_1_port":10801}})");
  // The start-up's check of the proxy file runs it once with --version; a
  // copy started for a strategy leaves "started" behind.
  writeFile(dir + "/byedpi/ciadpi_copy", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\ntouch started\nexit 3\n");
  writeFile(dir + "/targets/t.txt", "http://127.0.0.1:9/\n");
  writeFile(dir + "/strategies/s.txt", "--split 1\n");
  writeOldReports(dir);
}

std::vector<std::string> terminalArgs() {
  return {"--target=t.txt",         "--http-method=GET", "--http-version=1.1", "--tls-version=1.3",
          "--connection-timeout=5", "--timeout=5",       "--threads=1",        "--strategies-file=s.txt"};
}

// A terminal the dashboard cannot draw on is refused before anything is
// emptied or started, with the terminal's modes as they were.
TEST(CommandLine, DashboardThatCannotStartLeavesTheResultFilesAlone) {
  const std::string pre = "Runtime error: TUI initialization failed: failed to create screen: ";
  const std::string noDescription = pre + "terminal type is unset or has no terminfo description\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", noDescription},
      {"no-such-terminal-type", noDescription},
      {"dumb", pre + "terminal type \"dumb\" cannot move the cursor\n"},
  };
  for (const auto& [term, err] : cases) {
    SCOPED_TRACE("TERM=" + term);
    TempDir dir;
    makeTerminalWorkspace(dir.path());
    TerminalRun run = runOnTerminal(dir.path(), terminalArgs(), term);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, err);
    EXPECT_TRUE(run.modesRestored);
    EXPECT_EQ(changedResultFiles(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "byedpi/started"));
  }
}

// A run that passes every check empties the files once the dashboard is up,
// before its first strategy; its own report then lands in them.
TEST(CommandLine, RunThatBeginsEmptiesTheResultFiles) {
  TempDir dir;
  makeTerminalWorkspace(dir.path());
  std::vector<std::string> changedWhileRunning;
  TerminalRun run = runOnTerminal(dir.path(), terminalArgs(), "xterm", "QUORLIX", [&](int master) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (changedResultFiles(dir.path()).size() < resultFiles().size() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    changedWhileRunning = changedResultFiles(dir.path());
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.modesRestored);
  EXPECT_EQ(changedWhileRunning, resultFiles());
  for (const std::string& name : resultFiles()) {
    EXPECT_EQ(readFile(dir / ("results/" + name)).find("old report"), std::string::npos) << name;
  }
  EXPECT_NE(readFile(dir / "results/results_0.txt").find("--split 1"), std::string::npos);
}

// True once quorlix's main thread is in a system call on the terminal: with
// the terminal's output suspended, the dashboard's creation waits there.
bool waitingOnTerminal(pid_t pid, const std::string& terminal) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  if (!(syscall >> number >> fd)) return false;  // "running"
  const long descriptor = std::strtol(fd.c_str(), nullptr, 16);
  std::error_code gone;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), gone) == terminal;
}

// A signal that comes while the dashboard is being made cancels the run
// before its first strategy: the previous reports stay as they were. The
// terminal's output is suspended before quorlix starts, so the dashboard's
// creation waits in its first write until the test resumes it.
TEST(CommandLine, SignalDuringStartUpLeavesTheResultFilesAlone) {
  TempDir dir;
  makeTerminalWorkspace(dir.path());
  TerminalHooks hooks;
  std::string terminalName;
  // Output suspended (as XOFF does): every write to the terminal waits.
  auto suspendOutput = [&](int action) {
    const int fd = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::tcflow(fd, action), 0);
    ::close(fd);
  };
  hooks.beforeStart = [&](const std::string& terminal) {
    terminalName = terminal;
    suspendOutput(TCOOFF);
  };
  hooks.beforeReading = [&](pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waitingOnTerminal(pid, terminalName) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool reached = waitingOnTerminal(pid, terminalName);
    EXPECT_TRUE(reached) << "the start-up never reached the dashboard";
    if (reached) {
      EXPECT_EQ(::kill(pid, SIGTERM), 0);
      // The signal thread cancels the run within microseconds, even on a
      // loaded machine well within this; the start-up goes on only once the
      // terminal's output resumes (and is ended by force 3 s after the signal).
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    suspendOutput(TCOON);
  };
  TerminalRun run = runOnTerminal(dir.path(), terminalArgs(), "xterm", {}, {}, hooks);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Received signal: terminated\n");
  EXPECT_TRUE(run.modesRestored);
  EXPECT_EQ(changedResultFiles(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "byedpi/started"));
}

// Emptying is the last step before the run; when it fails the dashboard is
// closed, the terminal given back, and no report and no proxy copy is lost.
TEST(CommandLine, EmptyingThatFailsStopsTheRunWithTheTerminalRestored) {
  TempDir dir;
  makeTerminalWorkspace(dir.path());
  // Append-only passes every check (appending works) but cannot be truncated.
  struct AppendOnly {
    std::string path;
    bool made = ::geteuid() == 0 && std::system(("chattr +a '" + path + "' >/dev/null 2>&1").c_str()) == 0;
    ~AppendOnly() {
      if (made && std::system(("chattr -a '" + path + "'").c_str()) != 0) ADD_FAILURE() << "cannot undo chattr +a";
    }
  } appendOnly{dir / "results/results_100.txt"};
  if (!appendOnly.made) GTEST_SKIP() << "append-only files need root and a file system that has them";
  TerminalRun run = runOnTerminal(dir.path(), terminalArgs(), "xterm");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Runtime error: file system check failed: cannot clear file 'results/results_100.txt': open "
            "results/results_100.txt: operation not permitted\n");
  EXPECT_TRUE(run.modesRestored);
  // The dashboard had taken the screen (alternate screen on) and gave it back.
  EXPECT_NE(run.screen.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(run.screen.find("\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(changedResultFiles(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "byedpi/started"));
}

}  // namespace
}  // namespace quorlix::testing
