#include "core/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace quorlix {
namespace {

const Error ErrA = Error::fixed("a_failed");
const Error ErrB = Error::fixed("b_failed");

TEST(Error, EmptyMeansSuccess) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.message(), "");
  EXPECT_FALSE(is(e, ErrA));
}

TEST(Error, FixedValuesCompareByIdentityNotText) {
  const Error same_text = Error::fixed("a_failed");
  EXPECT_TRUE(is(ErrA, ErrA));
  EXPECT_FALSE(is(same_text, ErrA));
  EXPECT_EQ(same_text.message(), ErrA.message());
}

TEST(Error, WrapKeepsCauseThroughSeveralLevels) {
  Error e = wrap("outer", wrap("middle", ErrA));
  EXPECT_EQ(e.message(), "outer: middle: a_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_FALSE(is(e, ErrB));
}

TEST(Error, DetailPrintsInnerTextButKeepsOnlyTheFixedCause) {
  Error e = detail(ErrA, ErrB.message());
  EXPECT_EQ(e.message(), "a_failed: b_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_FALSE(is(e, ErrB));
}

TEST(Error, JoinMatchesEachAndPrintsOnePerLine) {
  Error e = join({ErrA, Error(), wrap("x", ErrB)});
  EXPECT_EQ(e.message(), "a_failed\nx: b_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_TRUE(is(e, ErrB));
  EXPECT_FALSE(join({Error(), Error()}));
}

TEST(Error, SystemErrorReadsLikeOperationPathReason) {
  Error e = Error::system("stat", "byedpi", ENOENT);
  EXPECT_EQ(e.message(), "stat byedpi: no such file or directory");
  EXPECT_EQ(wrap("outer", e).sys_errno(), ENOENT);
  EXPECT_EQ(Error::errno_text(EACCES).message(), "permission denied");
  EXPECT_EQ(Error::errno_text(EINTR).message(), "interrupted system call");
}

TEST(Error, ResultCarriesValueOrError) {
  Result<int> good = 5;
  Result<int> bad = fail(ErrA);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, 5);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(is(bad.error(), ErrA));
}

}  // namespace
}  // namespace quorlix
