/*
 * Checks how errors are built, compared and printed. Fixed errors serve as causes that is() finds
 * by identity, and the helpers add text, a class or a code around them without hiding the cause.
 * Most tests build one such chain and check both its message and which causes can still be found
 * in it.
 */
#include "core/error.hpp"

#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

namespace quorlix {
namespace {

// Shared by the tests below. Another fixed error with the same text would not match, so the causes
// must be these very objects.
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
  const Error sameText = Error::fixed("a_failed");
  EXPECT_TRUE(is(ErrA, ErrA));
  EXPECT_FALSE(is(sameText, ErrA));
  EXPECT_EQ(sameText.message(), ErrA.message());
}

TEST(Error, WrapKeepsCauseThroughSeveralLevels) {
  Error e = wrap("outer", wrap("middle", ErrA));
  EXPECT_EQ(e.message(), "outer: middle: a_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_FALSE(is(e, ErrB));
}

TEST(Error, DetailPrintsInnerTextButKeepsOnlyTheFixedCause) {
  // Only the text of ErrB is passed, so it is printed but cannot be found as a cause. Passing an
  // Error, as the next test does, keeps it findable.
  Error e = detail(ErrA, ErrB.message());
  EXPECT_EQ(e.message(), "a_failed: b_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_FALSE(is(e, ErrB));
}

TEST(Error, DetailWithAnInnerErrorKeepsBothCauses) {
  Error e = detail(ErrA, wrap("x", ErrB));
  EXPECT_EQ(e.message(), "a_failed: x: b_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_TRUE(is(e, ErrB));
  EXPECT_TRUE(is(detail(ErrA, Error()), ErrA));
}

TEST(Error, ClassedErrorHasItsOwnTextAndTheKindAsCause) {
  Error e = classed(ErrA, "its own words");
  EXPECT_EQ(e.message(), "its own words");
  EXPECT_TRUE(is(wrap("outer", e), ErrA));
  EXPECT_FALSE(is(e, ErrB));
  Error kindless = classed(Error(), "words");
  EXPECT_EQ(kindless.message(), "words");
  EXPECT_FALSE(is(kindless, ErrA));
}

TEST(Error, CodedErrorCarriesItsCodeBehindAnyWrapping) {
  const Error e = coded(ErrA, 0x05, "connection refused");
  EXPECT_EQ(e.message(), "connection refused");
  EXPECT_TRUE(is(e, ErrA));
  // The code must be found through added text, as the inner part of a detail, and in a later
  // branch of a join.
  for (const Error& outer : {e, wrap("outer", e), detail(ErrB, e), join({ErrB, wrap("x", e)})}) {
    SCOPED_TRACE(outer.message());
    EXPECT_EQ(codeOf(outer, ErrA), 0x05);
    EXPECT_EQ(codeOf(outer, ErrB), std::nullopt) << "only a coded error of that class counts";
  }
  // This is why codeOf gives an optional: 0 must differ from having no code.
  EXPECT_EQ(codeOf(coded(ErrA, 0, "zero"), ErrA), 0) << "a code of 0 is a code";
  EXPECT_EQ(codeOf(classed(ErrA, "connection refused"), ErrA), std::nullopt);
  EXPECT_EQ(codeOf(ErrA, ErrA), std::nullopt);
  EXPECT_EQ(codeOf(Error(), ErrA), std::nullopt);
  const Error kindless = coded(Error(), 7, "kindless");
  EXPECT_FALSE(is(kindless, ErrA));
  EXPECT_EQ(codeOf(kindless, ErrA), std::nullopt);
}

TEST(Error, JoinMatchesEachAndPrintsOnePerLine) {
  // The empty error in the middle adds neither a line nor a cause, and joining only empty ones
  // gives success.
  Error e = join({ErrA, Error(), wrap("x", ErrB)});
  EXPECT_EQ(e.message(), "a_failed\nx: b_failed");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_TRUE(is(e, ErrB));
  EXPECT_FALSE(join({Error(), Error()}));
}

TEST(Error, SystemErrorReadsLikeOperationPathReason) {
  Error e = Error::system("stat", "byedpi", ENOENT);
  EXPECT_EQ(e.message(), "stat byedpi: no such file or directory");
  // The errno stays readable through the wrapping, so callers need not parse the text.
  EXPECT_EQ(wrap("outer", e).sysErrno(), ENOENT);
  EXPECT_EQ(Error::errnoText(EACCES).message(), "permission denied");
  EXPECT_EQ(Error::errnoText(EINTR).message(), "interrupted system call");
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
