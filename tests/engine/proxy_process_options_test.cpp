// Strategy lines that set the proxy's listen address, port, daemon mode or
// pid file, in every spelling the proxy's getopt_long takes, against lines
// whose values merely look like those options; and the lines the proxy would
// not run as written for a word it would ignore or a control character.
#include "engine/proxy_process_options.hpp"

#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/quote.hpp"
#include "engine/proxy_args.hpp"
#include "engine/strategy_refusal.hpp"

namespace quorlix::engine {
namespace {

struct LineCase {
  const char* line;
  const char* written;  // the option as the line wrote it; "" when the line is fine
  const char* longName;
};

class ProcessOptionLine : public ::testing::TestWithParam<LineCase> {};

// "3_p8080" for the line "-p8080" at index 3.
std::string caseName(const ::testing::TestParamInfo<LineCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char c : std::string(info.param.line)) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (name.back() != '_')
      name += '_';
  }
  return name;
}

TEST_P(ProcessOptionLine, IsFoundWhereTheProxyWouldTakeIt) {
  const LineCase c = GetParam();
  const auto use = findProcessOption(splitStrategyTokens(c.line));
  if (std::string(c.written).empty()) {
    EXPECT_FALSE(use.has_value()) << c.line << " refused as " << use->written;
    return;
  }
  ASSERT_TRUE(use.has_value()) << c.line;
  EXPECT_EQ(use->written, c.written) << c.line;
  EXPECT_EQ(use->longName, c.longName) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ProcessOptionLine,
    ::testing::Values(LineCase{"--ip 0.0.0.0", "--ip", "--ip"}, LineCase{"--split 1 --ip=0.0.0.0", "--ip", "--ip"},
                      LineCase{"-i 0.0.0.0", "-i", "--ip"}, LineCase{"--disorder 1 -i0.0.0.0", "-i", "--ip"},
                      LineCase{"-NUi::", "-i", "--ip"}, LineCase{"--port 8080", "--port", "--port"},
                      LineCase{"--port=8080", "--port", "--port"}, LineCase{"-p 8080", "-p", "--port"},
                      LineCase{"-p8080", "-p", "--port"}, LineCase{"--po 8080", "--po", "--port"},
                      LineCase{"--por=8080", "--por", "--port"}, LineCase{"-D", "-D", "--daemon"},
                      LineCase{"--split 1 --daemon", "--daemon", "--daemon"}, LineCase{"--da", "--da", "--daemon"},
                      LineCase{"-UD", "-D", "--daemon"}, LineCase{"-w /tmp/pid", "-w", "--pidfile"},
                      LineCase{"-w/tmp/pid", "-w", "--pidfile"},
                      LineCase{"--pidfile /tmp/pid", "--pidfile", "--pidfile"},
                      LineCase{"--pidfile=/tmp/pid", "--pidfile", "--pidfile"},
                      LineCase{"--pi /tmp/pid", "--pi", "--pidfile"},
                      // Ambiguous for the current proxy, a process option for a build with fewer options.
                      LineCase{"--i 0.0.0.0", "--i", "--ip"},
                      LineCase{"--p 80", "--p", "--pidfile"},  // the first process option it may mean
                      // The option right after a value that was attached.
                      LineCase{"-s1 -p80", "-p", "--port"},
                      // An operand does not end getopt_long's scan.
                      LineCase{"stray --port 1", "--port", "--port"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Accepted, ProcessOptionLine,
                         ::testing::Values(LineCase{"--split 1+s --disorder 3 --fake -1 --ttl 8", "", ""},
                                           LineCase{"--fake-data :-p", "", ""},
                                           LineCase{"--fake-data -p", "", ""},  // the value of --fake-data
                                           LineCase{"--fake-sni -D", "", ""},   // the value of --fake-sni
                                           LineCase{"-l -i", "", ""},           // the value of -l
                                           LineCase{"--fake-d -p", "", ""},     // --fake-d abbreviates --fake-data
                                           LineCase{"-s-1 -d1+s -Kt,h -At,r", "", ""},
                                           LineCase{"-f-1 -t8 -Qrand -n -p", "", ""},  // -n takes -p as its value
                                           LineCase{"--auto=torst --ipset :1.1.1.1 --pf 443", "", ""},
                                           LineCase{"--proto tls,http --tfo --md5sig --drop-sack", "", ""},
                                           LineCase{"--comment -D", "", ""},
                                           LineCase{"-- --ip 0.0.0.0", "", ""},  // operands after "--"
                                           LineCase{"--oob 1 --oob-data -", "", ""}, LineCase{"--test-exit=3", "", ""}),
                         caseName);

struct RefusalCase {
  std::string line;
  std::string refusal;  // the whole text; "" when the line runs
};

// The line as a test's parameter reads in the test's name and failures.
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << quoteText(c.line); }

class StrategyLine : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StrategyLine, RunsOnlyAsWritten) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(strategyRefusal(c.line).value_or(""), c.refusal) << c.line;
}

std::string ignored(const char* word) {
  return "ciadpi not started: the strategy's word \"" + std::string(word) +
         "\" is not an option of the proxy, which would ignore it";
}
std::string control(const char* quotedWord, const char* codePoint) {
  return "ciadpi not started: the strategy's word " + std::string(quotedWord) + " holds the control character " +
         codePoint;
}

INSTANTIATE_TEST_SUITE_P(
    IgnoredWords, StrategyLine,
    ::testing::Values(RefusalCase{"# comment line", ignored("#")},
                      RefusalCase{"split 1", ignored("split")},  // a missing "--"
                      RefusalCase{"--split 1 2", ignored("2")},  // one value per option
                      RefusalCase{"--split=1 1", ignored("1")},  // the value was attached
                      RefusalCase{"--spl 1 2", ignored("2")},    // an abbreviation takes its value
                      RefusalCase{"-s1 x", ignored("x")},        // so does a short option
                      RefusalCase{"-Ns 1 y", ignored("y")},      // at the end of a cluster
                      RefusalCase{"--tfo 5", ignored("5")},      // --tfo takes no value
                      RefusalCase{"--md5sig --fake 1 on", ignored("on")}, RefusalCase{"--disorder 1 -", ignored("-")},
                      RefusalCase{"--auto=torst torst", ignored("torst")},
                      RefusalCase{"--split 1 -- --disorder 2",
                                  "ciadpi not started: the strategy's words after \"--\" (\"--disorder\" first) are "
                                  "not options of the proxy, which would ignore them"}),
    [](const auto& info) { return "Refused" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(ControlCharacters, StrategyLine,
                         ::testing::Values(RefusalCase{std::string("--split 1\0--disorder 2", 22),
                                                       control(R"("1\x00--disorder")", "U+0000")},
                                           RefusalCase{"--fake-sni a\x01"
                                                       "b",
                                                       control(R"("a\x01b")", "U+0001")},
                                           RefusalCase{"--split 1 \x7f", control(R"("\x7f")", "U+007F")},
                                           RefusalCase{"--oob-data \xC2\x90", control(R"("\u0090")", "U+0090")},
                                           // Before any other refusal: the proxy would not get these words as written.
                                           RefusalCase{"split \x1b --port 1", control(R"("\x1b")", "U+001B")}),
                         [](const auto& info) { return "Refused" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    RunAsWritten, StrategyLine,
    ::testing::Values(RefusalCase{"--split 1+s --disorder 3 --fake -1 --ttl 8 --tfo", ""},
                      RefusalCase{"-s1 -d1+s -Kt,h -At,r -NU", ""},
                      RefusalCase{"--fake-data -p --fake-sni -", ""},  // values that look like options
                      RefusalCase{"--comment #note --cache-merge x -/ y", ""},
                      RefusalCase{"--split 1 --", ""},             // nothing after "--"
                      RefusalCase{"--split\t1\xC2\x85--tfo", ""},  // tab and U+0085 separate words
                      RefusalCase{"--test-exit=3", ""},            // unknown: the proxy refuses it itself
                      // The process option is named before the stray word.
                      RefusalCase{"stray --port 1",
                                  "ciadpi not started: the strategy sets the proxy's listen port with --port (-p, "
                                  "--port), which this program keeps to itself"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ProcessOptionMessage, NamesTheOptionAsWrittenAndBothSpellings) {
  const auto use = findProcessOption(splitStrategyTokens("--split 1 --po 80"));
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(processOptionMessage(*use),
            "ciadpi not started: the strategy sets the proxy's listen port with --po (-p, --port), "
            "which this program keeps to itself");
}

}  // namespace
}  // namespace quorlix::engine
