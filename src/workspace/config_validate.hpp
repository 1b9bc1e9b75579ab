#pragma once
// The walk over a parsed Config that refuses any text holding white space
// (a blank, a tab, a line feed, a no-break space, any Unicode white space) or
// a control character. Map keys are names, not values, and are not examined.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

// "space_in_value: " followed by the first offending text in single quotes, its
// characters other than printable ones and the blank escaped ('a\tb').
Error validateNoSpaces(const Config& config);

// One step of the walk for each kind of value the configuration holds.
Error inspectValue(const std::string& text);
Error inspectValue(const nlohmann::json& value);
Error inspectValue(const std::vector<std::string>& texts);
Error inspectValue(const ArgumentValueConfig& value);
Error inspectValue(const ArgumentConfig& argument);
Error inspectValue(const ModifierConfig& modifier);
Error inspectValue(const MainConfig& main);
Error inspectValue(const GeneratorConfig& generator);
Error inspectValue(const ByedpiConfig& byedpi);
Error inspectValue(const Config& config);

template <typename T>
Error inspectValue(const std::optional<T>& value) {
  return value ? inspectValue(*value) : Error{};
}

template <typename T>
Error inspectValue(const std::map<std::string, T>& entries) {
  for (const auto& [name, entry] : entries) {
    if (Error e = inspectValue(entry)) return e;
  }
  return {};
}

}  // namespace quorlix::workspace
