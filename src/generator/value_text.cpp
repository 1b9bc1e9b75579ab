#include "generator/value_text.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quorlix::generator {

std::string formatNumber(double value) {
  char buf[64];
  // Shortest round-trip digits in exponent form, e.g. "1.5e+06" or "-2.5e-05".
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(sci.ptr - buf));
  auto e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);  // inf or nan
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  if (exponent < -4 || exponent > 5) return std::string(text);
  auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string valueText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return {};
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Configured numbers are doubles, whatever the JSON text looked like.
      return formatNumber(value.get<double>());
    default:
      return value.dump();
  }
}

}  // namespace quorlix::generator
