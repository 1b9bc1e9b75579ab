// The real quorlix on a machine without a CA store (a router often has none):
// every HTTPS probe says where the store was looked for and that
// certificates cannot be checked.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/peer_required.hpp"
#include "main_mode_workspace.hpp"
#include "tmux_pane.hpp"

namespace quorlix::dashboard::testing {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable while it lives, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(NoTrustStore, EveryHTTPSProbeSaysWhereItLookedAndThatCertificatesCannotBeChecked) {
  if (::access("/usr/bin/tmux", X_OK) != 0) QUORLIX_SKIP_WITHOUT_PEER("tmux is not installed");
  std::string whyNot;
  auto nginx = test::NginxServer::start(&whyNot);
  if (!nginx) GTEST_SKIP() << whyNot;
  MainModeWorkspace workspace("https://localhost:" + std::to_string(nginx->tlsPort()) + "/hello", 1);
  const auto missingFile = workspace.path() / "no-such-dir" / "ca.pem";
  const auto emptyDir = workspace.path() / "empty-certs";
  std::filesystem::create_directories(emptyDir);
  // The usual names for a CA store replace the system's places; the pane's
  // tmux server takes this process's environment.
  ScopedEnv file("SSL_CERT_FILE", missingFile.string());
  ScopedEnv dir("SSL_CERT_DIR", emptyDir.string());

  TmuxPane pane(workspace.path(), 80, 40, workspace.args(1));
  ASSERT_TRUE(pane.waitForText("PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER", 60s)) << pane.screen();
  const std::string expected = "tls: failed to verify certificate: no trust store found (looked in " +
                               missingFile.string() + ", " + emptyDir.string() + "): certificates cannot be checked";
  const std::string results = workspace.allResults();
  EXPECT_NE(results.find(expected), std::string::npos) << results;
  EXPECT_EQ(workspace.reportCount(), 1);
  pane.sendKeys("Escape");
  EXPECT_EQ(pane.exitStatus(20s), 0) << pane.standardError();
}

}  // namespace
}  // namespace quorlix::dashboard::testing
