// Strategy lines that set the proxy's listen address, port, daemon mode or
// pid file, in every spelling the proxy's getopt_long takes, against lines
// whose values merely look like those options.
#include "engine/proxy_process_options.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "engine/proxy_args.hpp"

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
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (name.back() != '_') name += '_';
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
    ::testing::Values(LineCase{"--ip 0.0.0.0", "--ip", "--ip"},
                      LineCase{"--split 1 --ip=0.0.0.0", "--ip", "--ip"},
                      LineCase{"-i 0.0.0.0", "-i", "--ip"},
                      LineCase{"--disorder 1 -i0.0.0.0", "-i", "--ip"},
                      LineCase{"-NUi::", "-i", "--ip"},
                      LineCase{"--port 8080", "--port", "--port"},
                      LineCase{"--port=8080", "--port", "--port"},
                      LineCase{"-p 8080", "-p", "--port"},
                      LineCase{"-p8080", "-p", "--port"},
                      LineCase{"--po 8080", "--po", "--port"},
                      LineCase{"--por=8080", "--por", "--port"},
                      LineCase{"-D", "-D", "--daemon"},
                      LineCase{"--split 1 --daemon", "--daemon", "--daemon"},
                      LineCase{"--da", "--da", "--daemon"},
                      LineCase{"-UD", "-D", "--daemon"},
                      LineCase{"-w /tmp/pid", "-w", "--pidfile"},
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

INSTANTIATE_TEST_SUITE_P(
    Accepted, ProcessOptionLine,
    ::testing::Values(LineCase{"--split 1+s --disorder 3 --fake -1 --ttl 8", "", ""},
                      LineCase{"--fake-data :-p", "", ""},
                      LineCase{"--fake-data -p", "", ""},        // the value of --fake-data
                      LineCase{"--fake-sni -D", "", ""},         // the value of --fake-sni
                      LineCase{"-l -i", "", ""},                 // the value of -l
                      LineCase{"--fake-d -p", "", ""},           // --fake-d abbreviates --fake-data
                      LineCase{"-s-1 -d1+s -Kt,h -At,r", "", ""},
                      LineCase{"-f-1 -t8 -Qrand -n -p", "", ""},  // -n takes -p as its value
                      LineCase{"--auto=torst --ipset :1.1.1.1 --pf 443", "", ""},
                      LineCase{"--proto tls,http --tfo --md5sig --drop-sack", "", ""},
                      LineCase{"--comment -D", "", ""},
                      LineCase{"-- --ip 0.0.0.0", "", ""},      // operands after "--"
                      LineCase{"--oob 1 --oob-data -", "", ""},
                      LineCase{"--test-exit=3", "", ""}),
    caseName);

TEST(ProcessOptionMessage, NamesTheOptionAsWrittenAndBothSpellings) {
  const auto use = findProcessOption(splitStrategyTokens("--split 1 --po 80"));
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(processOptionMessage(*use),
            "ciadpi not started: the strategy sets the proxy's listen port with --po (-p, --port), "
            "which this program keeps to itself");
}

}  // namespace
}  // namespace quorlix::engine
