/*
 * Builds the argument list a proxy copy is started with and turns the error output of a failed
 * start into one short message. The strategy line is split into tokens, which follow the fixed
 * address and port. For a failure, the busy-port test comes first, and the first output line that
 * is not blank is the fallback. No state is kept between calls.
 */
#include "engine/proxy_args.hpp"

#include <algorithm>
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
    // A non-zero length is the byte count of the white space in front, so a multi-byte blank is
    // removed whole. The check for an empty token keeps a run of blanks from adding empty
    // arguments.
    if (const std::size_t space = unicodeSpaceLengthAt(line)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next token is
      // collected.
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

bool saysPortTaken(std::string_view errorOutput) {
  return toLowerAscii(errorOutput).find("address already in use") != std::string::npos ||
         errorOutput.find("10013") != std::string_view::npos;
}

std::string firstOutputLine(std::string_view errorOutput, std::size_t limit) {
  while (!errorOutput.empty()) {
    // Without a line feed, find gives npos, and the minimum turns that into the end of the text.
    const std::size_t feed = std::min(errorOutput.find('\n'), errorOutput.size());
    std::string line(trimUnicodeSpace(errorOutput.substr(0, feed)));
    // The clamp matters on a last line without a line feed: for "abc" feed is 3, and removing 4
    // characters would be undefined.
    errorOutput.remove_prefix(std::min(feed + 1, errorOutput.size()));
    if (line.empty()) continue;
    // A tab or an escape would break the report's columns or the terminal.
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (line.size() > limit) {
      // The line is longer than limit, so line[limit] exists. With limit 4, "abcé" has 5 bytes and
      // byte 4 continues the é, so the cut moves back to 3 and "abc" is left.
      std::size_t cut = limit;
      // Not inside a UTF-8 sequence: back up over continuation bytes.
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line.resize(cut);
    }
    return line;
  }
  return {};
}

std::string generateProcessErrorMessage(Port port, std::string_view errorOutput) {
  if (saysPortTaken(errorOutput)) return fmt::format("ciadpi port {} is busy. Please change port", port.value);
  const std::string said = firstOutputLine(errorOutput);
  if (said.empty()) return "ciadpi not running after 2 seconds";
  return "ciadpi not running after 2 seconds: " + said;
}

}  // namespace quorlix::engine
