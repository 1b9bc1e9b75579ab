#include "search/strategy_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "engine/proxy_args.hpp"
#include "engine/proxy_options.hpp"
#include "search/position.hpp"

namespace quorlix::search {
namespace {

constexpr std::array<std::string_view, 6> kDesyncOptions = {"split", "disorder", "oob", "disoob", "fake", "tlsrec"};
// The options whose value the proxy reads with strtol in any base; the
// others' values are texts (data, names, lists) and stay as written.
constexpr std::array<std::string_view, 7> kNumberOptions = {"ttl",      "def-ttl",  "tlsminor", "udp-fake",
                                                            "buf-size", "max-conn", "cache-ttl"};

// A value in the proxy's own form: positions as it parses them, numbers
// (strtol in any base) in decimal, anything else as written.
std::string normalValue(std::string_view name, const std::string& value) {
  if (takesPosition(name)) {
    if (const auto position = Position::parse(value)) return position->text();
    return value;
  }
  if (std::ranges::find(kNumberOptions, name) == kNumberOptions.end()) return value;
  if (value.empty() || value.find('\0') != std::string::npos) return value;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(value.c_str(), &end, 0);
  if (errno == 0 && *end == '\0') return fmt::format("{}", number);
  return value;
}

LineOption option(const engine::ProxyOption& known, std::optional<std::string> value) {
  if (value) value = normalValue(known.name, *value);
  return LineOption{.name = std::string(known.name), .value = std::move(value), .known = true};
}

LineOption unknownWord(std::string word) { return LineOption{.name = std::move(word), .value = {}, .known = false}; }

}  // namespace

bool isDesyncOption(std::string_view name) { return std::ranges::find(kDesyncOptions, name) != kDesyncOptions.end(); }

bool takesPosition(std::string_view name) { return isDesyncOption(name) || name == "fake-offset"; }

std::vector<LineOption> parseLine(std::string_view line) {
  const std::vector<std::string> tokens = engine::splitStrategyTokens(line);
  std::vector<LineOption> options;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token == "--") {
      // The proxy reads nothing after it: the words stay as written.
      for (; i < tokens.size(); ++i) options.push_back(unknownWord(tokens[i]));
      break;
    }
    if (token.size() < 2 || token[0] != '-') {
      options.push_back(unknownWord(token));
      continue;
    }
    if (token.starts_with("--")) {
      const std::string_view body = std::string_view(token).substr(2);
      const std::size_t equals = body.find('=');
      const engine::ProxyOption* known = engine::resolveLongOption(body.substr(0, equals));
      if (known == nullptr) {
        options.push_back(unknownWord(token));
        continue;
      }
      std::optional<std::string> value;
      if (equals != std::string_view::npos) {
        value = std::string(body.substr(equals + 1));
      } else if (known->takesValue && i + 1 < tokens.size()) {
        value = tokens[++i];
      }
      options.push_back(option(*known, std::move(value)));
      continue;
    }
    // A cluster of short options: "-NU", "-s1", "-s" followed by its value.
    for (std::size_t j = 1; j < token.size(); ++j) {
      const engine::ProxyOption* known = engine::shortOption(token[j]);
      if (known == nullptr) {
        options.push_back(unknownWord(j == 1 ? token : "-" + token.substr(j)));
        break;
      }
      if (!known->takesValue) {
        options.push_back(option(*known, std::nullopt));
        continue;
      }
      std::optional<std::string> value;
      if (j + 1 < token.size()) {
        value = token.substr(j + 1);
      } else if (i + 1 < tokens.size()) {
        value = tokens[++i];
      }
      options.push_back(option(*known, std::move(value)));
      break;
    }
  }
  return options;
}

std::string renderLine(std::span<const LineOption> options) {
  std::string line;
  for (const LineOption& option : options) {
    if (!line.empty()) line += ' ';
    if (option.known) line += "--";
    line += option.name;
    // An empty value stays attached: apart, the next word would become it.
    if (option.value) {
      line += option.value->empty() ? '=' : ' ';
      line += *option.value;
    }
  }
  return line;
}

std::string canonicalLine(std::string_view line) { return renderLine(parseLine(line)); }

}  // namespace quorlix::search
