#include "engine/proxy_args.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/text.hpp"
#include "engine/port.hpp"

namespace quorlix::engine {

std::string proxyPath() { return (std::filesystem::path("byedpi") / "ciadpi_copy").string(); }

std::vector<std::string> splitStrategyTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  while (!line.empty()) {
    if (const std::size_t space = unicodeSpaceLengthAt(line)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
      line.remove_prefix(space);
    } else {
      current.push_back(line.front());
      line.remove_prefix(1);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::vector<std::string> buildProcessArgs(std::string_view strategy, Port port) {
  std::vector<std::string> args = {"--ip", "127.0.0.1", "--port", std::to_string(port.value)};
  for (auto& token : splitStrategyTokens(strategy)) args.push_back(std::move(token));
  return args;
}

std::string generateProcessErrorMessage(Port port, std::string_view errorOutput) {
  const bool portTaken = errorOutput.find("bind:") != std::string_view::npos ||
                         errorOutput.find("address already in use") != std::string_view::npos ||
                         errorOutput.find("10013") != std::string_view::npos;
  if (portTaken) return fmt::format("ciadpi port {} is busy. Please change port", port.value);
  return "ciadpi not running after 2 seconds";
}

}  // namespace quorlix::engine
