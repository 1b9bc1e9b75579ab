#pragma once
// Just enough URL parsing to judge a target: the scheme and the host, with the
// usual syntax checks (control bytes, port digits, percent escapes, characters
// allowed in a host and in user information). Failures read like
//   parse "http://a:b": invalid port ":b" after host
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix::cli {

struct ParsedURL {
  std::string scheme;  // lower case; empty when the text has none
  std::string host;    // as written, port included; empty when there is none
};

Result<ParsedURL> parseURL(std::string_view raw);

}  // namespace quorlix::cli
