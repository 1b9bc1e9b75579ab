/*
 * Splits a line at whitespace and walks the words from left to right. An option without a value is
 * passed over; one with a value consumes the next word, which must match that option's pattern in
 * full. The walk ends at the first fault and returns it, so later faults in the same line go
 * unnamed.
 */
#pragma once
// What the real proxy's option parser accepts, written down from its
// documented syntax: option names, which take a value, and the value forms.
// Gives "" for an acceptable strategy line, else what is wrong.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quorlix::generator::testing {

inline std::string proxyLineProblem(const std::string& line) {
  auto commaList = [](const std::string& item) { return std::regex("(?:" + item + ")(?:,(?:" + item + "))*"); };
  // Repeats and skip come together or not at all: "-3:5:1+hm" matches, "5:2" does not.
  static const std::regex kPosition(R"(-?\d+(?::\d+:\d+)?(?:\+[shn][em]?)?)");
  static const std::map<std::string, std::regex> kValued = {
      {"--split", kPosition},
      {"--disorder", kPosition},
      {"--oob", kPosition},
      {"--disoob", kPosition},
      {"--tlsrec", kPosition},
      {"--fake", kPosition},
      {"--fake-offset", kPosition},
      {"--ttl", std::regex(R"(25[0-5]|2[0-4]\d|1\d\d|[1-9]\d|[1-9])")},
      {"--fake-data", std::regex(R"(:(?:\\x[0-9a-f]{2})+)")},
      {"--fake-sni", std::regex(R"([A-Za-z0-9.?#*-]+)")},
      {"--fake-tls-mod", commaList(R"(rand|orig|msize=\d+)")},
      {"--oob-data", std::regex(R"([\x21-\x7e])")},
      {"--mod-http", commaList("h|d|r")},
      {"--proto", commaList("tls|http|udp|ipv4")},
      {"--udp-fake", std::regex(R"(\d+)")},
      {"--auto", commaList("torst|redirect|ssl_err|none")},
  };
  static const std::vector<std::string> kBare = {"--tfo", "--drop-sack", "--md5sig"};

  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& option = tokens[i];
    if (std::find(kBare.begin(), kBare.end(), option) != kBare.end()) continue;
    auto it = kValued.find(option);
    if (it == kValued.end()) return "unrecognized option '" + option + "'";
    if (i + 1 == tokens.size()) return "option '" + option + "' requires an argument";
    // The next word is taken as the value even if it looks like an option, so "--ttl --tfo" gives
    // "invalid value: --ttl --tfo".
    const std::string& value = tokens[++i];
    if (!std::regex_match(value, it->second)) return "invalid value: " + option + " " + value;
  }
  // Also reached by an empty line, which has no words to refuse.
  return "";
}

}  // namespace quorlix::generator::testing
