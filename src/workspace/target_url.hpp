#pragma once
// The rule a target URL must pass, whether it comes from the --target flag or
// from a line of a targets file, and the URL parsing it rests on: the scheme
// and the host, with the usual syntax checks (control bytes, port digits,
// percent escapes, characters allowed in a host and in user information).
// Parse failures read like
//   parse "http://a:b": invalid port ":b" after host
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix::workspace {

struct ParsedURL {
  std::string scheme;  // lower case; empty when the text has none
  std::string host;    // as written, port included; empty when there is none
};

Result<ParsedURL> parseURL(std::string_view raw);

// Empty when the text is a URL a probe can be sent to: it parses, has a scheme
// and a host, names no port outside 1-65535, holds no blank (the probe's URL
// parser refuses one anywhere) and its host has an ASCII form (asciiHostName).
// Otherwise the reason, for the caller to put its own context in front of.
Error checkTargetURL(std::string_view url);

// The refusal of a URL for the blank it holds: "blank in URL "<url>"".
Error blankInURL(std::string_view url);

}  // namespace quorlix::workspace
