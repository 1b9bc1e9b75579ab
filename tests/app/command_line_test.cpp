// The real binary in fresh workspaces: what it prints, where, and its status.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "run_binary.hpp"

namespace quorlix::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUsage = readFile(QUORLIX_SOURCE_DIR "/tests/app/usage.golden");

// A complete main-mode command line; cases replace or drop single flags.
std::vector<std::string> mainArgs() {
  return {"--target=https://example.com", "--http-method=GET", "--http-version=1.1", "--tls-version=1.3",
          "--connection-timeout=5", "--timeout=10", "--threads=2", "--strategies-file=s.txt"};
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
      {{"--skip-certificate-check=maybe"}, "invalid boolean value \"maybe\" for -skip-certificate-check: parse error\n", 2},
      {{"---threads=1"}, "bad flag syntax: ---threads=1\n", 2},
      {{"-=1"}, "bad flag syntax: -=1\n", 2},
      // A stray word would otherwise drop the flags after it without a word.
      {{"--http-method", "GET", "HEAD", "--skip-expired-certificate"},
       "arguments left over after the flags: \"HEAD\" \"--skip-expired-certificate\"\n", 2},
      {{"run"}, "arguments left over after the flags: \"run\"\n", 2},
      {{"--timeout=" + std::string(10000, '7')},
       "invalid value \"" + std::string(10000, '7') + "\" for flag -timeout: value out of range\n", 2},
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

TEST(CommandLine, ResultFilesBeforeAFaultyOneAreEmptiedAndLaterOnesKept) {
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
  EXPECT_EQ(readFile(dir / "results/results_41_50.txt"), "");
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
      {{"--target=https://x"}, pre + "missing required flags for selected mode: --http-method, --http-version, "
                                     "--tls-version, --strategies-file, --connection-timeout, --timeout, --threads\n"},
      {{"--generate-strategies=g.txt", "--threads=4"}, pre + "--generate-strategies must be used alone\n"},
      {{"--generate-strategies=a/b"},
       pre + "strategies directory error: filename cannot contain path separators\n"},
      {with({"--connection-timeout=10", "--timeout=5"}), pre + "overall timeout must be >= connection timeout\n"},
      {with({"--connection-timeout=-1"}), pre + "connection timeout must be greater than 0\n"},
      {with({"--target=http://"}), pre + "target must be http(s) URL or filename in 'targets' folder: invalid URL format\n"},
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
    // The workspace check ran first and emptied the result files.
    EXPECT_EQ(readFile(dir / "results/results_100.txt"), "");
  }
}

TEST(CommandLine, OversizedAndBinaryListsFailCleanly) {
  TempDir dir;
  makeWorkspace(dir.path());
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
  EXPECT_EQ(r.err, "Runtime error: TUI initialization failed: failed to create screen: standard input is not a terminal\n");
}

}  // namespace
}  // namespace quorlix::testing
