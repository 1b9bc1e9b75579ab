/*
 * Turns configured values into text. A value is dispatched on its type, and a number takes two
 * further steps: fmt supplies the shortest digits, which are reduced to bare digits and a decimal
 * exponent, and formatNumber lays these out again by its own rule. So the choice between plain and
 * exponent form does not depend on fmt's.
 */
#include "generator/value_text.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/core.h>

#include "workspace/config.hpp"

namespace quorlix::generator {

namespace {

// A finite double's shortest round-trip digits, without leading or trailing
// zeros, and the decimal exponent of the first one: 1500 is {"15", 3}.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};

// fmt's "{}" writes the shortest round-trip digits (as "1500", "0.0015" or
// "1.5e+20"); this takes the digits and the exponent back out of that text.
ShortestDigits shortestDigits(std::string_view text) {
  int exponent = 0;
  if (const auto e = text.find('e'); e != std::string_view::npos) {
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    text = text.substr(0, e);
  }
  ShortestDigits out;
  const auto point = text.find('.');
  const std::size_t integerDigits = point == std::string_view::npos ? text.size() : point;
  for (const char c : text) {
    if (c != '.') out.digits += c;
  }
  const auto first = out.digits.find_first_not_of('0');
  // Zero has no significant digit to count from; it is given exponent 0 and so prints as "0".
  if (first == std::string::npos) return {"0", 0};
  out.digits.erase(out.digits.find_last_not_of('0') + 1);
  out.digits.erase(0, first);
  // The first digit's place is counted from the point, then shifted by any written exponent.
  // "0.0015" gives digits "00015" with integerDigits 1 and first 3, so 0 + 1 - 3 - 1 = -3;
  // "1.5e+20" gives 20 + 1 - 0 - 1 = 20.
  out.exponent = exponent + static_cast<int>(integerDigits) - static_cast<int>(first) - 1;
  return out;
}

}  // namespace

std::string formatNumber(double value) {
  std::string text = fmt::format("{}", value);
  const bool negative = text.starts_with('-');
  if (text.find_first_of("0123456789") == std::string::npos) return text;  // inf or nan
  const auto [digits, exponent] = shortestDigits(std::string_view(text).substr(negative ? 1 : 0));
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent > 5) {
    // Exponent form: "1.5e+06", "2.5e-05".
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (exponent < 0) {
    // Digits "15" with exponent -3 need two zeros after the point: "0.0015".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // Exponent 3 means four integer digits, so "15" is padded to "1500"; "12345" with exponent 2
    // is split after three, as "123.45".
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
      out += digits + std::string(integerDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
  }
  return out;
}

std::string valueText(const workspace::ConfigValue& value) {
  struct Text {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double number) const { return formatNumber(number); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(const workspace::JsonText& json) const { return json.text; }
  };
  return std::visit(Text{}, value);
}

}  // namespace quorlix::generator
