#include "engine/proxy_process_options.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "engine/proxy_options.hpp"

namespace quorlix::engine {
namespace {

bool isProcessOption(const ProxyOption& option) { return !option.meaning.empty(); }

// The process option a long name could mean: its exact name, or an
// abbreviation of it that is not exactly another option's name.
const ProxyOption* processOptionForLong(std::string_view name) {
  if (name.empty()) return nullptr;
  if (const ProxyOption* exact = exactLongOption(name)) return isProcessOption(*exact) ? exact : nullptr;
  for (const ProxyOption& option : proxyOptions()) {
    if (isProcessOption(option) && option.name.starts_with(name)) return &option;
  }
  return nullptr;
}

ProcessOptionUse useOf(const ProxyOption& option, std::string written) {
  return ProcessOptionUse{.written = std::move(written),
                          .shortName = fmt::format("-{}", option.shortName),
                          .longName = fmt::format("--{}", option.name),
                          .meaning = std::string(option.meaning)};
}

// The process option among one token of options, if any.
std::optional<ProcessOptionUse> processOptionIn(std::string_view token) {
  if (token.starts_with("--")) {
    const std::string_view body = token.substr(2);
    const std::string_view name = body.substr(0, body.find('='));
    if (const ProxyOption* process = processOptionForLong(name)) return useOf(*process, fmt::format("--{}", name));
    return std::nullopt;
  }
  for (std::size_t j = 1; j < token.size(); ++j) {
    const ProxyOption* option = shortOption(token[j]);
    if (!option) continue;  // unknown: the proxy refuses the line itself
    if (isProcessOption(*option)) return useOf(*option, fmt::format("-{}", token[j]));
    if (option->takesValue) break;  // the rest of the token is its value
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessOptionUse> findProcessOption(std::span<const std::string> tokens) {
  const std::vector<TokenRole> roles = readTokenRoles(tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (roles[i] != TokenRole::Options) continue;
    if (auto use = processOptionIn(tokens[i])) return use;
  }
  return std::nullopt;
}

std::string processOptionMessage(const ProcessOptionUse& use) {
  return fmt::format(
      "ciadpi not started: the strategy sets the proxy's {} with {} ({}, {}), which this program keeps to itself",
      use.meaning, use.written, use.shortName, use.longName);
}

}  // namespace quorlix::engine
