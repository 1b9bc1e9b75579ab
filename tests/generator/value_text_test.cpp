#include "generator/value_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "workspace/config.hpp"

namespace quorlix::generator {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

TEST(FormatNumber, ShortestRoundTripPlainForExponentsMinus4To5) {
  const NumberCase cases[] = {
      {7, "7"},
      {0.25, "0.25"},
      {123456, "123456"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {2.5e-5, "2.5e-05"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1e-05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.5, "-1.5"},
      {-443, "-443"},
      {0, "0"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

// The standard library's shortest round-trip conversion, laid out by the
// same rule: the reference the generator's text must match byte for byte.
std::string referenceText(double value) {
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string text(buf, sci.ptr);
  const int exponent = std::atoi(text.c_str() + text.find('e') + 1);
  if (exponent < -4 || exponent > 5) return text;
  auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return {buf, fixed.ptr};
}

TEST(FormatNumber, MatchesTheStandardShortestTextOnRandomDoubles) {
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<int> exponents(-8, 9);
  std::uniform_int_distribution<int> mantissas(-999999, 999999);
  for (int i = 0; i < 200000; ++i) {
    // Any bit pattern, and decimals with few digits near the plain/exponent edge.
    double value = std::bit_cast<double>(random());
    if (i % 2 == 1) value = mantissas(random) * std::pow(10.0, exponents(random));
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(formatNumber(value), referenceText(value)) << i;
  }
  // Every power of two and its neighbours: there the gap to the next smaller
  // double is half the gap to the next larger one.
  for (int e = -1074; e <= 1023; ++e) {
    const double power = std::ldexp(1.0, e);
    for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL), -power}) {
      ASSERT_EQ(formatNumber(value), referenceText(value)) << e;
    }
  }
}

TEST(ValueText, PrintsEachKindOfValue) {
  using workspace::ConfigValue;
  EXPECT_EQ(valueText(ConfigValue()), "");
  EXPECT_EQ(valueText(ConfigValue("www.example.com")), "www.example.com");
  EXPECT_EQ(valueText(ConfigValue(true)), "true");
  EXPECT_EQ(valueText(ConfigValue(false)), "false");
  EXPECT_EQ(valueText(ConfigValue(443.0)), "443");
  EXPECT_EQ(valueText(ConfigValue(1e6)), "1e+06");
  EXPECT_EQ(valueText(ConfigValue(-7.0)), "-7");
  EXPECT_EQ(valueText(ConfigValue(0.25)), "0.25");
  EXPECT_EQ(valueText(ConfigValue(workspace::JsonText{R"(["rand","orig",3.0])"})), R"(["rand","orig",3.0])");
}

}  // namespace
}  // namespace quorlix::generator
