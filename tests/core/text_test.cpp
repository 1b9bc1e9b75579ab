/*
 * Checks the UTF-8 and ASCII text helpers: decoding, encoding and counting runes, changing case,
 * comparing, trimming and splitting. The Unicode functions work on whole code points and take a
 * bad byte as a replacement rune, while the ASCII ones leave every byte outside their own range as
 * it is. Much of the input is malformed or sits just beyond a range, where a wrong bound would
 * show.
 */
#include "core/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix {
namespace {

// The width tells a caller how far to move on. Bad input gives the replacement rune with width 1,
// so decoding can resume at the next byte; a real U+FFFD has the same rune but width 3, which
// tells the two apart. For a valid case, C3 A9 gives 3 × 64 + 0x29 = 0xE9.
TEST(DecodeRune, ValidFormsAndEveryKindOfBadInput) {
  struct Case {
    std::string text;
    char32_t rune;
    std::size_t width;
  };
  const std::vector<Case> cases = {
      {"a", U'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\xc3\xa9x", U'\u00e9', 2},     // é, the rest left alone
      {"\xe2\x82\xac", U'\u20ac', 3},  // €
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xef\xbf\xbd", kReplacementRune, 3},  // a real U+FFFD is three bytes wide
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},      // the last code point
      {"\xff", kReplacementRune, 1},
      {"\x80", kReplacementRune, 1},              // lone continuation byte
      {"\xc0\x80", kReplacementRune, 1},          // overlong NUL
      {"\xe0\x9f\xbf", kReplacementRune, 1},      // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", kReplacementRune, 1},  // overlong four-byte form
      {"\xed\xa0\x80", kReplacementRune, 1},      // encoded surrogate
      {"\xf4\x90\x80\x80", kReplacementRune, 1},  // beyond U+10FFFF
      {"\xe2\x82", kReplacementRune, 1},          // truncated
      {"\xe2x\xac", kReplacementRune, 1},         // continuation missing
  };
  for (const auto& c : cases) {
    const DecodedRune decoded = decodeRune(c.text);
    // Prints the bytes as escapes, since many of these texts are not valid UTF-8.
    EXPECT_EQ(decoded.rune, c.rune) << testing::PrintToString(c.text);
    EXPECT_EQ(decoded.width, c.width) << testing::PrintToString(c.text);
  }
}

// Surrogates and values above 0x10FFFF have no UTF-8 form, so both come out as the three bytes of
// U+FFFD. The output is thus valid UTF-8 whatever rune is passed.
TEST(AppendRune, EncodesEveryWidthAndReplacesInvalidRunes) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'a', "a"},
      {U'\u00e9', "\xc3\xa9"},
      {U'\u20ac', "\xe2\x82\xac"},
      {U'\U0001F600', "\xf0\x9f\x98\x80"},
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& [rune, encoded] : cases) {
    std::string out;
    appendRune(out, rune);
    EXPECT_EQ(out, encoded) << static_cast<std::uint32_t>(rune);
  }
}

// Follows the same rule as decoding: a byte that starts no valid sequence counts as one. The
// encoded surrogate is therefore 3, one for each of its bytes, and not 1.
TEST(CodePointCount, CountsLikeGo) {
  EXPECT_EQ(codePointCount(""), 0u);
  EXPECT_EQ(codePointCount("abc"), 3u);
  EXPECT_EQ(codePointCount("\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"), 3u);  // ü € 😀
  EXPECT_EQ(codePointCount("\xe2\x82"), 2u);                              // cut sequence: one per byte
  EXPECT_EQ(codePointCount("\xed\xa0\x80"), 3u);                          // surrogate is invalid
}

TEST(UpperCase, MapsLettersOfAnyScriptAndReplacesBadBytes) {
  EXPECT_EQ(upperCase("get+Post"), "GET+POST");
  EXPECT_EQ(upperCase("g\xc3\xa9t"), "G\xc3\x89T");              // é -> É
  EXPECT_EQ(upperCase("\xd0\xb4\xd0\xb0"), "\xd0\x94\xd0\x90");  // да -> ДА
  // The result can be longer than the input: two bytes become four, as FF turns into EF BF BD.
  EXPECT_EQ(upperCase("a\xff"), "A\xef\xbf\xbd");
}

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
  struct Case {
    std::string text, lower, upper;
  };
  // The literals with \xff are split because a hex escape takes in every hex digit after it, and B
  // is one.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Get+pOST 1.3", "get+post 1.3", "GET+POST 1.3"},
      {"@[`{", "@[`{", "@[`{"},                                      // the neighbours of the letter ranges
      {"\xc3\xa9\xc3\x89", "\xc3\xa9\xc3\x89", "\xc3\xa9\xc3\x89"},  // é É stay: not ASCII
      {"a\xff"
       "B",
       "a\xff"
       "b",
       "A\xff"
       "B"},  // bad bytes stay as they are
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLowerAscii(c.text), c.lower) << c.text;
    EXPECT_EQ(toUpperAscii(c.text), c.upper) << c.text;
  }
  EXPECT_EQ(toLowerAscii('Q'), 'q');
  EXPECT_EQ(toUpperAscii('q'), 'Q');
  EXPECT_TRUE(isUpperAscii('Z'));
  EXPECT_FALSE(isUpperAscii('z'));
  // Where char is signed this byte is negative; it must still fall outside A to Z.
  EXPECT_FALSE(isUpperAscii('\xc3'));
}

// The last two pairs differ by exactly 0x20, the distance between upper and lower case: A9 and 89,
// 60 and 40. A comparison that just ignored that bit would call them equal.
TEST(IequalsAscii, IgnoresOnlyTheCaseOfAsciiLetters) {
  EXPECT_TRUE(iequalsAscii("HTTP://", "http://"));
  EXPECT_TRUE(iequalsAscii("", ""));
  EXPECT_FALSE(iequalsAscii("http", "https"));
  EXPECT_FALSE(iequalsAscii("\xc3\xa9", "\xc3\x89"));  // é and É differ in their second byte
  EXPECT_FALSE(iequalsAscii("@", "`"));                // 0x40 and 0x60 are no letter pair
}

TEST(AsciiSpace, TrimsTheSixAsciiSpacesOnly) {
  EXPECT_EQ(trimAsciiSpace(" \t\n\v\f\rx y\r\n"), "x y");
  EXPECT_EQ(trimAsciiSpace("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is not ASCII
  EXPECT_EQ(trimAsciiSpace(" \t "), "");
  for (char c : std::string(" \t\n\v\f\r")) EXPECT_TRUE(isAsciiSpace(c)) << int(c);
  // The explicit length keeps the NUL, which would otherwise end the string after the x.
  for (char c : std::string("x\0\x1c\x85", 4)) EXPECT_FALSE(isAsciiSpace(c)) << int(c);
}

// The name becomes the end of the test's name, so it must be unique in the suite and made of
// letters, digits or underscores.
struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;
};

class UnicodeTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEnds) { EXPECT_EQ(trimUnicodeSpace(GetParam().text), GetParam().trimmed); }

// The spaces take one to three bytes, and trimming must match whole characters at both ends.
// U+0085 is C2 85 and goes, while a lone 85 or A0 is no character and stays.
INSTANTIATE_TEST_SUITE_P(
    Characters, UnicodeTrim,
    ::testing::Values(
        TrimCase{"Ascii", " \t\n\v\f\rx y\r\n", "x y"},
        TrimCase{"NextLineAndNoBreakSpace", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},
        TrimCase{"OghamAndGeneralPunctuation", "\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE2\x80\xA8", "x"},
        TrimCase{"NarrowAndMediumAndIdeographic", "\xE2\x80\xAF\xE2\x81\x9Fx\xE3\x80\x80\xE2\x80\xA9", "x"},
        TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        TrimCase{"LoneContinuationByteKept", "\x85x\xA0", "\x85x\xA0"},
        TrimCase{"InnerWhiteSpaceKept", "a\xC2\xA0\tb", "a\xC2\xA0\tb"}, TrimCase{"OnlyWhiteSpace", " \xC2\xA0\t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero means that no white space starts here, whether the text is empty, begins with something
// else or is cut off inside a character.
TEST(UnicodeSpaceLengthAt, GivesTheLengthOfTheLeadingSpaceOnly) {
  EXPECT_EQ(unicodeSpaceLengthAt(" x"), 1u);
  EXPECT_EQ(unicodeSpaceLengthAt("\xE3\x80\x80x"), 3u);
  EXPECT_EQ(unicodeSpaceLengthAt("x "), 0u);
  EXPECT_EQ(unicodeSpaceLengthAt(""), 0u);
  EXPECT_EQ(unicodeSpaceLengthAt("\xE3\x80"), 0u);  // cut off: not white space
}

// A text with n plus signs gives n + 1 pieces, so "a++a+" gives four. Empty pieces are kept, and
// an empty text gives one empty piece, not an empty list.
TEST(SplitPlus, KeepsEveryPieceInOrder) {
  EXPECT_EQ(splitPlus("GET+POST"), (std::vector<std::string>{"GET", "POST"}));
  EXPECT_EQ(splitPlus("GET"), (std::vector<std::string>{"GET"}));
  EXPECT_EQ(splitPlus(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitPlus("a++a+"), (std::vector<std::string>{"a", "", "a", ""}));
  EXPECT_EQ(splitPlus("+"), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace quorlix
