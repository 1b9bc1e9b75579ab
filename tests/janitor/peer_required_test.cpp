// A missing peer program skips a test on a developer's machine and fails it
// under CI.
#include "fixtures/support/peer_required.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace quorlix::test {
namespace {

// CI belongs to the whole process and these tests overwrite it, so the fixture saves the value it
// finds and puts it back for the tests that run later.
class CiVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("CI")) previous_ = old;
  }
  void TearDown() override {
    if (previous_) {
      ::setenv("CI", previous_->c_str(), 1);
    } else {
      ::unsetenv("CI");
    }
  }
  // Empty when CI was not set at all, which is not the same as set to an empty string: TearDown
  // then removes the variable instead of assigning it.
  std::optional<std::string> previous_;
};

TEST_F(CiVariable, MissingPeerIsAFailureUnderCI) {
  ::setenv("CI", "true", 1);
  EXPECT_NONFATAL_FAILURE(reportMissingPeer("nginx: /usr/sbin/nginx is not installed"),
                          "nginx: /usr/sbin/nginx is not installed");
}

TEST_F(CiVariable, MissingPeerIsNoFailureElsewhere) {
  // Even 1 has to count as not under CI.
  for (const char* value : {"", "false", "1"}) {
    ::setenv("CI", value, 1);
    reportMissingPeer("tmux is not installed");
    EXPECT_FALSE(peersRequired()) << value;
  }
  ::unsetenv("CI");
  reportMissingPeer("tmux is not installed");
  EXPECT_FALSE(HasFailure());
}

}  // namespace
}  // namespace quorlix::test
