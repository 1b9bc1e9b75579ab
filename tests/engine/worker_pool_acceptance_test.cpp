// Whole runs with the real parts: the stand-in proxy as byedpi/ciadpi_copy,
// a real process manager, the real probe client and a local nginx.
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "engine/run_stats.hpp"
#include "engine/worker_pool.hpp"
#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/targets.hpp"
#include "pool_workspace.hpp"

namespace quorlix::engine {
namespace {

class WorkerPoolAcceptance : public testing::PoolWorkspace {
 protected:
  static void SetUpTestSuite() {
    std::string whyNot;
    nginx = test::NginxServer::start(&whyNot).release();
    if (!nginx) {
      skipReason = new std::string(whyNot);
      return;
    }
    // The process trust store is read from SSL_CERT_FILE on first use; set
    // before any probe thread runs.
    ::setenv("SSL_CERT_FILE", nginx->caFile().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }
  void SetUp() override {
    if (!nginx) GTEST_SKIP() << "nginx: " << (skipReason ? *skipReason : "");
    PoolWorkspace::SetUp();
  }

  RunOptions settings(std::string_view methods, std::string_view httpVersions, std::string_view tlsVersions,
                      int threads) {
    RunOptions s = testing::runOptions(methods, httpVersions, tlsVersions, threads);
    s.probe.timeout = std::chrono::seconds(10);
    s.probe.connectionTimeout = std::chrono::seconds(5);
    return s;
  }

  void run(const std::vector<std::string>& strategies, const std::vector<std::string>& targets, const RunOptions& s) {
    const Error fatal = runByeDPICheck(Context(), config_.byedpi, strategies, quorlix::test::targetsOf(targets),
                                       makeStats(targets.size(), strategies.size(), s), s, services(processes_));
    EXPECT_TRUE(fatal.ok()) << fatal.message();
  }

  std::string tls(const std::string& host, const std::string& path) const {
    return fmt::format("https://{}:{}{}", host, nginx->tlsPort(), path);
  }
  std::string plain(const std::string& path, const std::string& host = "127.0.0.1") const {
    return fmt::format("http://{}:{}{}", host, nginx->plainPort(), path);
  }

  static test::NginxServer* nginx;
  static std::string* skipReason;
};

test::NginxServer* WorkerPoolAcceptance::nginx = nullptr;
std::string* WorkerPoolAcceptance::skipReason = nullptr;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(WorkerPoolAcceptance, AllProbesSucceedingGiveTheExactReportIn100) {
  const std::vector<std::string> targets = {tls("127.0.0.1", "/hello"), tls("localhost", "/redirect"),
                                            plain("/missing")};
  run({"--split 1+s --disorder 3"}, targets, settings("GET+HEAD", "1.1+2", "1.3+auto", 1));

  const std::string golden =
      testing::readFile(std::filesystem::path(QUORLIX_SOURCE_DIR) / "tests/engine/golden/all_success_report.txt");
  ASSERT_FALSE(golden.empty());
  // Ports of the system's ephemeral range all have five digits, so the columns do not move.
  ASSERT_EQ(std::to_string(nginx->tlsPort()).size(), 5u);
  ASSERT_EQ(std::to_string(nginx->plainPort()).size(), 5u);
  const std::string expected = replaceAll(replaceAll(golden, "{TLS}", std::to_string(nginx->tlsPort())), "{PLN}",
                                          std::to_string(nginx->plainPort()));
  EXPECT_EQ(resultFile("results_100.txt"), expected);
  EXPECT_EQ(allReports().size(), 1u) << "no other file gets a report";
  EXPECT_EQ(stats_->totalRequests.load(), 24);
  EXPECT_EQ(stats_->totalRequestsTotal.load(), 24);
  EXPECT_EQ(stats_->histogram[11].load(), 1);
}

TEST_F(WorkerPoolAcceptance, FourWorkersOnThreeLinesScoreEachAndCountWhatRan) {
  // One line gets every probe through, one has the stand-in reset the tunnels
  // to one of the two targets, one makes the copy exit at once.
  const std::vector<std::string> targets = {tls("127.0.0.1", "/hello"), tls("localhost", "/hello")};
  run({"--split 1", "--test-reset-host=localhost", "--test-exit=0"}, targets, settings("GET", "2", "1.3", 4));

  const auto reports = allReports();
  ASSERT_EQ(reports.size(), 3u);
  const auto& full = reports.at("results_100.txt");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].strategy, "--split 1");
  EXPECT_EQ(full[0].lines.size(), 2u);

  const auto& half = reports.at("results_41_50.txt");
  ASSERT_EQ(half.size(), 1u);
  EXPECT_EQ(half[0].strategy, "--test-reset-host=localhost");
  EXPECT_EQ(half[0].score, 50);
  ASSERT_EQ(half[0].lines.size(), 2u);
  EXPECT_TRUE(half[0].lines[0].ends_with("OK")) << half[0].lines[0];
  EXPECT_TRUE(half[0].lines[1].starts_with("000")) << half[0].lines[1];
  EXPECT_FALSE(half[0].lines[1].ends_with("OK")) << half[0].lines[1];

  const auto& none = reports.at("results_0.txt");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].strategy, "--test-exit=0");
  ASSERT_EQ(none[0].lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(none[0].lines[0], std::regex(R"(000 +ciadpi not running after 2 seconds)")))
      << none[0].lines[0];

  EXPECT_EQ(stats_->strategiesChecked.load(), 3);
  EXPECT_EQ(stats_->totalRequestsTotal.load(), 6);
  EXPECT_EQ(stats_->totalRequests.load(), 2 + 2 + 1);
  for (std::size_t bin = 0; bin < kHistogramBuckets; ++bin) {
    EXPECT_EQ(stats_->histogram[bin].load(), (bin == 0 || bin == 5 || bin == 11) ? 1 : 0) << bin;
  }
  EXPECT_TRUE(stats_->done.load());
  EXPECT_GE(stats_->getEndTime(), stats_->startTime);
}

// How an ISP blocks a plain-HTTP site: a 302 to its own page. That answer
// fails; a redirect within the site, or any redirect of an https:// answer
// (which passed the certificate check), stays a pass.
TEST_F(WorkerPoolAcceptance, PlainTargetRedirectedToAnotherSiteFails) {
  const std::vector<std::string> targets = {plain("/to-another-site", "localhost"), plain("/to-www", "localhost"),
                                            plain("/to-https", "localhost"), tls("localhost", "/redirect")};
  run({"--split 1"}, targets, settings("GET", "1.1", "1.3", 1));

  const auto reports = allReports();
  ASSERT_EQ(reports.size(), 1u);
  const auto& report = reports.at("results_71_80.txt");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].score, 75);
  ASSERT_EQ(report[0].lines.size(), 4u);
  EXPECT_TRUE(report[0].lines[0].starts_with("302")) << report[0].lines[0];
  EXPECT_TRUE(report[0].lines[0].ends_with("Redirect to another site: http://warning.isp.example/?id=17"))
      << report[0].lines[0];
  EXPECT_TRUE(report[0].lines[1].ends_with(fmt::format("Redirect to: http://www.localhost:{}/", nginx->plainPort())))
      << report[0].lines[1];
  EXPECT_TRUE(report[0].lines[2].ends_with("Redirect to: https://localhost/")) << report[0].lines[2];
  EXPECT_TRUE(report[0].lines[3].ends_with(fmt::format("Redirect to: https://localhost:{}/landing", nginx->tlsPort())))
      << report[0].lines[3];
}

// With SS_PLUGIN_OPTIONS set the proxy would read its options from it and
// ignore its command line: the copies start without it, so every strategy
// runs as written (here the variable would make every copy exit).
TEST_F(WorkerPoolAcceptance, CopiesIgnoreTheVariablesThatWouldReplaceTheirCommandLine) {
  ::setenv("SS_PLUGIN_OPTIONS", "--test-exit=9", 1);
  ::setenv("SS_LOCAL_PORT", "9", 1);
  run({"--split 1", "--test-exit=0"}, {tls("localhost", "/hello")}, settings("GET", "1.1", "1.3", 2));
  ::unsetenv("SS_PLUGIN_OPTIONS");
  ::unsetenv("SS_LOCAL_PORT");

  const auto reports = allReports();
  ASSERT_EQ(reports.count("results_100.txt"), 1u) << "the variable replaced the strategy";
  EXPECT_EQ(reports.at("results_100.txt").at(0).strategy, "--split 1");
  ASSERT_EQ(reports.count("results_0.txt"), 1u);
  EXPECT_EQ(reports.at("results_0.txt").at(0).strategy, "--test-exit=0");
}

// A target written with a Unicode name reaches its server: the proxy gets
// the name's ASCII form, which a hosts file of this test's own (in a mount
// namespace of its own) maps to the local server; the report shows the
// target as written.
TEST_F(WorkerPoolAcceptance, UnicodeHostReachesTheProxyInASCII) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  const std::string hosts = (root_ / "hosts").string();
  std::ofstream(hosts) << "127.0.0.1 xn--bcher-kva.example\n";
  const std::string target = plain("/hello",
                                   "b\xC3\xBC"
                                   "cher.example");
  EXPECT_EXIT(
      {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
          std::fprintf(stderr, "no mount namespace\n");
          std::_Exit(2);
        }
        const RunOptions s = settings("GET", "1.1", "1.3", 1);
        const Error fatal = runByeDPICheck(Context(), config_.byedpi, std::vector<std::string>{"--split 1"},
                                           quorlix::test::targetsOf(std::vector<std::string>{target}),
                                           makeStats(1, 1, s), s, services(processes_));
        const std::string report = resultFile("results_100.txt");
        std::fprintf(stderr, "%s%s\n", report.c_str(), resultFile("results_0.txt").c_str());
        std::_Exit(!fatal && report.find(target) != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorlix::engine
