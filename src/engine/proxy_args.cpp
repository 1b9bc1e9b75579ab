#include "engine/proxy_args.hpp"

#include <array>
#include <filesystem>

#include <fmt/format.h>

namespace quorlix::engine {
namespace {

// UTF-8 forms of every character Unicode classes as white space.
constexpr std::array<std::string_view, 25> kSpaces = {
    " ",            "\t",           "\n",           "\v",           "\f",
    "\r",           "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t spaceLengthAt(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string proxyPath() { return (std::filesystem::path("byedpi") / "ciadpi_copy").string(); }

std::vector<std::string> splitStrategyTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  while (!line.empty()) {
    if (const std::size_t space = spaceLengthAt(line)) {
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

std::vector<std::string> buildProcessArgs(std::string_view strategy, int port) {
  std::vector<std::string> args = {"--ip", "127.0.0.1", "--port", std::to_string(port)};
  for (auto& token : splitStrategyTokens(strategy)) args.push_back(std::move(token));
  return args;
}

std::string generateProcessErrorMessage(int port, std::string_view errorOutput) {
  const bool portTaken = errorOutput.find("bind:") != std::string_view::npos ||
                         errorOutput.find("address already in use") != std::string_view::npos ||
                         errorOutput.find("10013") != std::string_view::npos;
  if (portTaken) return fmt::format("ciadpi port {} is busy. Please change port", port);
  return "ciadpi not running after 2 seconds";
}

}  // namespace quorlix::engine
