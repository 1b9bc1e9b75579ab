// The real quorlix on the oldest kernel it supports: every system call newer
// than Linux 3.2 answers ENOSYS (tests/fixtures/old_kernel), for quorlix and
// for the proxy copies it starts. The usage text, a generation run and a full
// main-mode run must behave exactly as on a current kernel.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/peer_required.hpp"
#include "fixtures/support/process.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "main_mode_workspace.hpp"
#include "tmux_pane.hpp"

namespace quorlix::dashboard::testing {
namespace {

#ifdef QUORLIX_OLD_KERNEL

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOldestKernel = "3.2";
constexpr int kLauncherFailed = 125;

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// quorlix with `args` in `workdir`, under the old kernel's filter.
Finished runOnOldKernel(const fs::path& workdir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workdir.string(), QUORLIX_OLD_KERNEL, kOldestKernel, QUORLIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  test::ChildProcess run =
      test::ChildProcess::start(argv, {.stdoutPath = workdir / "out.txt", .stderrPath = workdir / "err.txt"});
  Finished finished;
  finished.status = run.waitExit(60s).value_or(-1);
  finished.out = test::readFile(workdir / "out.txt");
  finished.err = test::readFile(workdir / "err.txt");
  return finished;
}

class OldKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A kernel without seccomp, or a sandbox that forbids adding a filter.
    test::ChildProcess probe = test::ChildProcess::start({QUORLIX_OLD_KERNEL, kOldestKernel, "/bin/true"});
    if (probe.waitExit(10s) == kLauncherFailed) GTEST_SKIP() << "seccomp filters cannot be installed here";
  }
};

// The filter refuses exactly the calls the named kernel lacked: getrandom came
// with 3.17, pidfd_open with 5.3. The script's status is the call's errno.
TEST_F(OldKernel, RefusesTheCallsNewerThanTheNamedKernel) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  constexpr int kENOSYS = 38;
  const std::string getrandom = "os.getrandom(1)";
  const std::string pidfdOpen = "os.close(os.pidfd_open(os.getpid()))";
  struct CallCase {
    const char* version;
    std::string call;
    int status;
  };
  for (const CallCase& c :
       {CallCase{"3.2", getrandom, kENOSYS}, CallCase{"3.16", getrandom, kENOSYS}, CallCase{"4.9", getrandom, 0},
        CallCase{"4.9", pidfdOpen, kENOSYS}, CallCase{"4.18", pidfdOpen, kENOSYS}, CallCase{"4.18", getrandom, 0}}) {
    SCOPED_TRACE(std::string(c.version) + " " + c.call);
    const std::string script = "import os, sys\ntry:\n  " + c.call + "\nexcept OSError as e:\n  sys.exit(e.errno)\n";
    test::ChildProcess run = test::ChildProcess::start({QUORLIX_OLD_KERNEL, c.version, "python3", "-c", script});
    EXPECT_EQ(run.waitExit(10s), c.status);
  }
  test::ChildProcess unknown = test::ChildProcess::start({QUORLIX_OLD_KERNEL, "2.6", "/bin/true"});
  EXPECT_EQ(unknown.waitExit(10s), kLauncherFailed);
}

TEST_F(OldKernel, UsageTextAndGenerationRunAsOnACurrentKernel) {
  MainModeWorkspace workspace("http://127.0.0.1:9/", 1);
  const Finished usage = runOnOldKernel(workspace.path(), {});
  EXPECT_EQ(usage.status, 0) << usage.err;
  EXPECT_EQ(usage.out, test::readFile(QUORLIX_SOURCE_DIR "/tests/app/usage.golden"));
  EXPECT_EQ(usage.err, "");

  const Finished generation = runOnOldKernel(workspace.path(), {"--generate-strategies=g.txt"});
  EXPECT_EQ(generation.status, 0) << generation.err;
  EXPECT_EQ(generation.err, "");
  const std::string lines = test::readFile(workspace.path() / "strategies/g.txt");
  EXPECT_EQ(generation.out,
            "Generated " + std::to_string(countOf(lines, "\n")) + " unique strategies to strategies/g.txt\n");
  EXPECT_GT(countOf(lines, "\n"), 0);
}

// Every probe through the stand-in proxy succeeds: HTTP/1.1 and HTTP/2 over
// curl (TLS needs randomness), HTTP/3 over QUIC, each with every TLS version.
TEST_F(OldKernel, MainModeRunScoresEveryStrategyFull) {
  if (IsSkipped()) return;
  if (::access("/usr/bin/tmux", X_OK) != 0) QUORLIX_SKIP_WITHOUT_PEER("tmux is not installed");
  test::TempDir certificateDir;
  std::string whyNot;
  std::shared_ptr<const test::TestCertificates> certs = test::TestCertificates::create(certificateDir.path(), &whyNot);
  ASSERT_TRUE(certs) << whyNot;
  const std::unique_ptr<test::NginxServer> nginx = test::NginxServer::start(&whyNot, certs);
  if (!nginx) QUORLIX_SKIP_WITHOUT_PEER(whyNot);
  const std::unique_ptr<test::CaddyServer> caddy = test::CaddyServer::start(certs->good, &whyNot);
  if (!caddy) QUORLIX_SKIP_WITHOUT_PEER(whyNot);
  const std::string nginxURL = "https://localhost:" + std::to_string(nginx->tlsPort()) + "/hello";
  const std::string caddyURL = caddy->url("/hello", "localhost");

  struct RunCase {
    std::vector<std::string> targets;
    std::string httpVersions;
    int requests;  // per strategy
  };
  constexpr int kStrategies = 2;
  // nginx speaks no HTTP/3; HTTP/3 runs only TLS 1.3, as 1.3 and as AUTO.
  for (const RunCase& run : {RunCase{{nginxURL, caddyURL}, "1.1+2", 2 * 2 * 3}, RunCase{{caddyURL}, "3", 2}}) {
    SCOPED_TRACE(run.httpVersions);
    MainModeWorkspace workspace(run.targets.front(), kStrategies);
    std::ofstream targets(workspace.path() / "targets/local.txt");
    for (const std::string& url : run.targets) targets << url << "\n";
    targets.close();
    const std::vector<std::string> args = {"--target=local.txt",
                                           "--http-method=GET",
                                           "--http-version=" + run.httpVersions,
                                           "--tls-version=1.2+1.3+AUTO",
                                           "--connection-timeout=5",
                                           "--timeout=5",
                                           "--threads=2",
                                           "--strategies-file=list.txt"};
    TmuxPane pane(workspace.path(), 80, 40, args,
                  {.launcher = {"env", "SSL_CERT_FILE=" + certs->caFile.string(), QUORLIX_OLD_KERNEL, kOldestKernel}});
    ASSERT_TRUE(pane.waitForText("PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER", 90s)) << pane.screen();
    // The launcher has become quorlix: the filter is on the program itself.
    const std::optional<pid_t> pid = pane.pid(5s);
    ASSERT_TRUE(pid.has_value());
    EXPECT_NE(test::readFile("/proc/" + std::to_string(*pid) + "/status").find("Seccomp:\t2\n"), std::string::npos);
    const std::string requests = std::to_string(kStrategies * run.requests);
    std::string requestsRow = "  REQUESTS:";
    requestsRow.resize(35, ' ');
    EXPECT_NE(pane.screen().find(requestsRow + requests + " / " + requests), std::string::npos) << pane.screen();
    EXPECT_EQ(countOf(test::readFile(workspace.path() / "results/results_100.txt"), "--split "), kStrategies)
        << workspace.allResults();
    EXPECT_EQ(workspace.reportCount(), kStrategies);
    pane.sendKeys("Escape");
    const std::optional<int> status = pane.exitStatus(20s);
    ASSERT_TRUE(status.has_value()) << pane.screen();
    EXPECT_EQ(*status, 0) << pane.standardError();
    EXPECT_EQ(pane.standardError(), "");
    EXPECT_TRUE(workspace.noCopyRunning());
  }
}

#endif  // the launcher is built for x86-64 only

}  // namespace
}  // namespace quorlix::dashboard::testing
