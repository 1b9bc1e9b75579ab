#include "workspace/config_validate.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

namespace {

// The text in single quotes, every character that is neither printable nor
// a blank escaped as quoteText does, so that the message stays on one line
// and shows the tab or line feed that was refused.
std::string quotedValue(std::string_view text) {
  std::string out = "'";
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    const std::string_view piece = text.substr(0, decoded.width);
    const bool invalid = decoded.width == 1 && decoded.rune == kReplacementRune;
    if (!invalid && (decoded.rune == ' ' || isPrintableRune(decoded.rune))) {
      out.append(piece);
    } else {
      const std::string quoted = quoteText(piece);
      out.append(quoted, 1, quoted.size() - 2);
    }
    text.remove_prefix(decoded.width);
  }
  out.push_back('\'');
  return out;
}

}  // namespace

// A value becomes one token of a strategy line: white space would split it
// (or, a line feed, cut the line) and a control character has no place in it.
Error inspectValue(const std::string& text) {
  if (holdsSpaceOrControl(text)) return Error::plain("space_in_value: " + quotedValue(text));
  return {};
}

// Walked with an explicit stack: a value may nest as deep as the parser allows.
Error inspectValue(const nlohmann::json& value) {
  std::vector<const nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    const nlohmann::json* current = pending.back();
    pending.pop_back();
    if (current->is_string()) {
      if (Error e = inspectValue(current->get_ref<const std::string&>())) return e;
    } else if (current->is_structured()) {
      // Pushed in reverse so that elements are met in their order.
      for (auto it = current->rbegin(); it != current->rend(); ++it) pending.push_back(&*it);
    }
  }
  return {};
}

Error inspectValue(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (Error e = inspectValue(text)) return e;
  }
  return {};
}

Error inspectValue(const ArgumentValueConfig& value) {
  if (Error e = inspectValue(value.value)) return e;
  return inspectValue(value.randomValues);
}

Error inspectValue(const ArgumentConfig& argument) {
  if (Error e = inspectValue(argument.value)) return e;
  if (Error e = inspectValue(argument.randomValues)) return e;
  for (const auto* addOn : {&argument.oobData, &argument.fakeOffset, &argument.md5sig, &argument.ttl,
                            &argument.fakeData, &argument.fakeSni, &argument.fakeTlsMod}) {
    if (Error e = inspectValue(*addOn)) return e;
  }
  return {};
}

// Records of numbers and booleans only: nothing to examine.
Error inspectValue(const ModifierConfig&) { return {}; }
Error inspectValue(const MainConfig&) { return {}; }
Error inspectValue(const ByedpiConfig&) { return {}; }

Error inspectValue(const GeneratorConfig& generator) {
  if (Error e = inspectValue(generator.main)) return e;
  if (Error e = inspectValue(generator.arguments)) return e;
  return inspectValue(generator.modifiers);
}

Error inspectValue(const Config& config) {
  if (Error e = inspectValue(config.byedpi)) return e;
  return inspectValue(config.generator);
}

Error validateNoSpaces(const Config& config) { return inspectValue(config); }

}  // namespace quorlix::workspace
