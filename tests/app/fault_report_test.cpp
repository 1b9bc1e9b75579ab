// A fault that leaves the main flow: its text goes to standard error after
// the messages held while the dashboard was up, and the status is 1.
#include <gtest/gtest.h>

#include "app/run_end.hpp"
#include "core/held_output.hpp"

namespace quorlix::app {
namespace {

TEST(FaultReport, FollowsTheHeldMessagesOnStandardErrorWithStatus1) {
  EXPECT_EXIT(
      {
        standardError().hold();
        standardError().write("Received signal: terminated\n");
        reportFault("vector::_M_range_check");
      },
      ::testing::ExitedWithCode(1),
      "^Received signal: terminated\n\nProgram panicked: vector::_M_range_check\n$");
}

TEST(FinishMessages, CountsLostReportsAfterTheHeldMessages) {
  EXPECT_EXIT(
      {
        standardError().hold();
        standardError().write("first\n");
        const int status = finishMessages(2);
        std::exit(status == 1 ? 7 : 0);
      },
      ::testing::ExitedWithCode(7),
      "^first\nStrategy reports lost: 2 \\(they could not be saved to the result files\\)\n$");
  EXPECT_EXIT(std::exit(finishMessages(0) == 0 ? 7 : 0), ::testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace quorlix::app
