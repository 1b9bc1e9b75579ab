/*
 * Pins down the command-line syntax: how flags, values and left-over words are read, and what each
 * fault prints. One table pairs argument lists with the expected flags, exit status and error
 * text, and a single loop runs parseFlags over it with fresh output strings for each row. The
 * integer and boolean readers are also called directly, with tables of their own, so that number
 * bases, limits and spellings need no flag around them.
 */
#include "cli/flags.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/usage.hpp"

namespace quorlix::cli {
namespace {

// The expected text comes from customUsage itself, so rewording the usage breaks no row; in turn,
// these tests do not check its wording.
std::string usageText() {
  std::string out;
  customUsage(out);
  return out;
}

// Starts from default Flags, so comparing the whole struct also shows that no other flag was
// touched.
Flags withThreads(std::int32_t threads) {
  Flags flags;
  flags.threads = threads;
  return flags;
}

Flags withTarget(std::string target) {
  Flags flags;
  flags.target = std::move(target);
  return flags;
}

// An empty exitStatus means that parsing succeeded and the program goes on; 0 is an end by help or
// an empty command line, 2 an end by a fault.
struct ParseCase {
  std::string name;
  std::vector<std::string> args;
  Flags flags;                    // expected values
  std::optional<int> exitStatus;  // expected end of the process
  std::string errLine;            // expected standard error
};

// Mirrors the row that passes every flag, so the two must change together. The two timeouts
// differ, 3 and 5, so that a mix-up between them would show.
Flags allFlagsSet() {
  Flags flags;
  flags.target = "https://example.com";
  flags.httpMethod = "GET+HEAD";
  flags.httpVersion = "1.1+2";
  flags.tlsVersion = "AUTO";
  flags.connectionTimeout = 3;
  flags.timeout = 5;
  flags.certificates.skipCertificateDomainCheck = true;
  flags.certificates.skipSelfSignedCertificate = true;
  flags.certificates.skipExpiredCertificate = false;
  flags.certificates.skipCertificateCheck = true;
  flags.generateStrategies = "gen.txt";
  flags.strategiesFile = "s.txt";
  flags.threads = 8;
  return flags;
}

// A bare boolean flag counts as true: this is the state once the flag is read and before the word
// after it is refused as left over.
Flags skipCheckOnly() {
  Flags flags;
  flags.certificates.skipCertificateCheck = true;
  return flags;
}

// Rows fill ParseCase by position: name, arguments, flags, exit status, error line. Error lines
// name a flag with one hyphen however it was typed, except for bad syntax, where the argument is
// repeated as given.
std::vector<ParseCase> parseCases() {
  // A string or integer flag takes the next word even if it looks like a flag, so "--target
  // --threads" sets the target to "--threads". A boolean takes a value only after an equals sign.
  // Parsing stops at the first word that is not a flag: a lone hyphen is itself left over, while a
  // double hyphen is consumed and only the words after it are. Integers follow parseInt32, so
  // "-0b1_0" is binary 10 with a minus sign, -2.
  return {
      {"empty command line prints usage", {}, {}, 0, ""},
      {"--help", {"--help"}, {}, 0, ""},
      {"-help", {"-help"}, {}, 0, ""},
      {"-h", {"-h"}, {}, 0, ""},
      {"--h", {"--h"}, {}, 0, ""},
      {"help with a value", {"-h=1"}, {}, 0, ""},
      {"help after a good flag", {"--threads=3", "--help"}, withThreads(3), 0, ""},
      {"every flag, both hyphen styles and both value styles",
       {"--target", "https://example.com", "-http-method=GET+HEAD", "--http-version=1.1+2", "-tls-version", "AUTO",
        "--connection-timeout", "3", "-timeout=5", "--skip-certificate-domain-check", "-skip-self-signed-certificate",
        "--skip-expired-certificate=false", "--skip-certificate-check=t", "--generate-strategies", "gen.txt",
        "--strategies-file=s.txt", "-threads", "8"},
       allFlagsSet(),
       std::nullopt,
       ""},
      {"undefined flag", {"--bogus"}, {}, 2, "flag provided but not defined: -bogus\n"},
      {"undefined flag with a value", {"-bogus=1"}, {}, 2, "flag provided but not defined: -bogus\n"},
      {"flags are case sensitive", {"--Threads=1"}, {}, 2, "flag provided but not defined: -Threads\n"},
      {"value missing at the end", {"--threads"}, {}, 2, "flag needs an argument: -threads\n"},
      {"string value missing at the end", {"--target"}, {}, 2, "flag needs an argument: -target\n"},
      {"hex threads", {"--threads", "0x10"}, withThreads(16), std::nullopt, ""},
      {"threads out of range",
       {"--threads", "99999999999"},
       {},
       2,
       "invalid value \"99999999999\" for flag -threads: value out of range\n"},
      {"threads not a number", {"--threads=abc"}, {}, 2, "invalid value \"abc\" for flag -threads: parse error\n"},
      {"empty integer", {"--timeout="}, {}, 2, "invalid value \"\" for flag -timeout: parse error\n"},
      {"integer value is quoted with escapes",
       {"--timeout=\x01\xc3\xa9\xff\"\t"},
       {},
       2,
       "invalid value \"\\x01\xc3\xa9\\xff\\\"\\t\" for flag -timeout: parse error\n"},
      {"bad boolean",
       {"--skip-certificate-check=maybe"},
       {},
       2,
       "invalid boolean value \"maybe\" for -skip-certificate-check: parse error\n"},
      {"empty boolean",
       {"--skip-expired-certificate="},
       {},
       2,
       "invalid boolean value \"\" for -skip-expired-certificate: parse error\n"},
      {"boolean never takes the next argument",
       {"--skip-certificate-check", "false", "--threads", "4"},
       skipCheckOnly(),
       2,
       "arguments left over after the flags: \"false\" \"--threads\" \"4\"\n"},
      {"boolean set then cleared", {"--skip-certificate-check", "--skip-certificate-check=0"}, {}, std::nullopt, ""},
      {"three hyphens", {"---threads=1"}, {}, 2, "bad flag syntax: ---threads=1\n"},
      {"equals right after one hyphen", {"-=x"}, {}, 2, "bad flag syntax: -=x\n"},
      {"equals right after two hyphens", {"--=x"}, {}, 2, "bad flag syntax: --=x\n"},
      {"a non-flag and what follows are left over",
       {"--http-method", "GET", "HEAD", "--skip-expired-certificate"},
       {},
       2,
       "arguments left over after the flags: \"HEAD\" \"--skip-expired-certificate\"\n"},
      {"a lone word is left over", {"run"}, {}, 2, "arguments left over after the flags: \"run\"\n"},
      {"lone hyphen stops parsing",
       {"-", "--threads", "4"},
       {},
       2,
       "arguments left over after the flags: \"-\" \"--threads\" \"4\"\n"},
      {"words after a double hyphen are left over",
       {"--threads=2", "--", "--threads", "4"},
       {},
       2,
       "arguments left over after the flags: \"--threads\" \"4\"\n"},
      {"a closing double hyphen leaves nothing over", {"--threads=2", "--"}, withThreads(2), std::nullopt, ""},
      {"left-over words are quoted with escapes",
       {"a\tb", "\xff"},
       {},
       2,
       "arguments left over after the flags: \"a\\tb\" \"\\xff\"\n"},
      {"last value wins", {"--target=a", "--target=b"}, withTarget("b"), std::nullopt, ""},
      {"empty string value", {"--target=x", "--target="}, {}, std::nullopt, ""},
      {"value may look like a flag", {"--target", "--threads"}, withTarget("--threads"), std::nullopt, ""},
      {"value keeps later equals signs", {"--target=a=b"}, withTarget("a=b"), std::nullopt, ""},
      {"negative binary with underscores", {"--threads=-0b1_0"}, withThreads(-2), std::nullopt, ""},
      {"first fault ends parsing", {"--bogus", "--threads"}, {}, 2, "flag provided but not defined: -bogus\n"},
  };
}

TEST(ParseFlags, FollowsTheCommandLineSyntax) {
  const std::string usage = usageText();
  for (const ParseCase& c : parseCases()) {
    // The rows share the same assertions, so a failure needs the row's name to be traced.
    SCOPED_TRACE(c.name);
    std::string out;
    std::string err;
    const ParseOutcome outcome = parseFlags(c.args, out, err);
    // Both sides are optionals, so going on (empty) and ending with 0 are told apart. The usage
    // check below likewise asks whether a status is present, not whether it is nonzero.
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(err, c.errLine);
    // The usage text accompanies every early end, and nothing else prints it.
    EXPECT_EQ(out, c.exitStatus ? usage : "");
    // Flags are compared only after success or help; "--threads=3 --help" must still hold 3. After
    // status 2 their content is left open.
    if (!c.exitStatus || *c.exitStatus == 0) {
      EXPECT_TRUE(outcome.flags == c.flags);
    }
  }
}

// A value of 10000 characters must come back whole, which rules out a shorter fixed limit or a
// cut.
TEST(ParseFlags, KeepsValuesOfAnyLength) {
  const std::string longValue(10000, 'x');
  std::string out;
  std::string err;
  const ParseOutcome outcome = parseFlags({"--target", longValue}, out, err);
  EXPECT_FALSE(outcome.exitStatus);
  EXPECT_EQ(outcome.flags.target, longValue);
}

// value counts only when fault is None; the rows with a fault put 0 there as a filler.
struct IntCase {
  std::string text;
  std::int32_t value;
  NumberFault fault;
};

// A leading 0 alone means octal: "017" is 1*8 + 7 = 15, and "08" is a syntax fault. An underscore
// may stand between digits or right after a base prefix, but not first, last or doubled. The
// limits are those of 32 bits with sign, so "-0x80000000" fits and "0x80000000" does not. The
// lowest value is written as -2147483647 - 1 because 2147483648 does not fit in an int.
TEST(ParseInt32, ReadsEveryBaseSignAndSeparator) {
  const std::vector<IntCase> cases = {
      {"0", 0, NumberFault::None},
      {"-0", 0, NumberFault::None},
      {"+7", 7, NumberFault::None},
      {"42", 42, NumberFault::None},
      {"017", 15, NumberFault::None},
      {"0o17", 15, NumberFault::None},
      {"0O17", 15, NumberFault::None},
      {"0x1F", 31, NumberFault::None},
      {"0X1f", 31, NumberFault::None},
      {"0b101", 5, NumberFault::None},
      {"0B11", 3, NumberFault::None},
      {"1_000", 1000, NumberFault::None},
      {"0x_1F", 31, NumberFault::None},
      {"0_7", 7, NumberFault::None},
      {"2147483647", 2147483647, NumberFault::None},
      {"-2147483648", -2147483647 - 1, NumberFault::None},
      {"-0x80000000", -2147483647 - 1, NumberFault::None},
      {"2147483648", 0, NumberFault::Range},
      {"-2147483649", 0, NumberFault::Range},
      {"0x80000000", 0, NumberFault::Range},
      {"4294967296", 0, NumberFault::Range},
      {"99999999999", 0, NumberFault::Range},
      {"99999999999x", 0, NumberFault::Range},  // the overflow is met before the bad character
      {"", 0, NumberFault::Syntax},
      {"+", 0, NumberFault::Syntax},
      {"-", 0, NumberFault::Syntax},
      {"--1", 0, NumberFault::Syntax},
      {"+-1", 0, NumberFault::Syntax},
      {" 1", 0, NumberFault::Syntax},
      {"1 ", 0, NumberFault::Syntax},
      {"1.0", 0, NumberFault::Syntax},
      {"1e3", 0, NumberFault::Syntax},
      {"08", 0, NumberFault::Syntax},
      {"0x", 0, NumberFault::Syntax},
      {"0b", 0, NumberFault::Syntax},
      {"0b2", 0, NumberFault::Syntax},
      {"0xG", 0, NumberFault::Syntax},
      {"1__0", 0, NumberFault::Syntax},
      {"_1", 0, NumberFault::Syntax},
      {"1_", 0, NumberFault::Syntax},
      {"0x_", 0, NumberFault::Syntax},
      {"1_000_0000000000", 0, NumberFault::Range},
  };
  for (const IntCase& c : cases) {
    // The added quotes make the empty text and the blanks in " 1" and "1 " visible in a failure.
    SCOPED_TRACE("\"" + c.text + "\"");
    const ParsedInt32 parsed = parseInt32(c.text);
    EXPECT_EQ(parsed.fault, c.fault);
    if (c.fault == NumberFault::None) {
      EXPECT_EQ(parsed.value, c.value);
    }
  }
}

// The result is an optional, so a refused text (empty) differs from a text read as false. "tRUE"
// is among the refused ones because case is not simply ignored: only all lower, all upper and
// capitalised words pass, besides the single letters and digits.
TEST(ParseBool, AcceptsExactlyTheTwelveSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseBool(no), false) << no;
  for (const char* bad : {"", "tRUE", "yes", "2", " true", "on"}) EXPECT_EQ(parseBool(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace quorlix::cli
