#pragma once
// How configured values are printed into strategy lines.
#include <string>

#include "workspace/config.hpp"

namespace quorlix::generator {

// Shortest text that reads back to the same double: plain when the decimal
// exponent is -4..5 ("7", "0.25", "123456"), exponent form otherwise with a
// signed two-digit-minimum exponent ("1e+06", "2.5e-05").
std::string formatNumber(double value);

// A configured value as text: a string unchanged, "true"/"false", a number by
// formatNumber, an array or object as its compact JSON; nothing gives "".
std::string valueText(const workspace::ConfigValue& value);

}  // namespace quorlix::generator
