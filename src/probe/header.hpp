#pragma once
// Header fields of a probe request or response: canonical field name to its
// values. The map keeps names in byte order, which is the order the HTTP/1.1
// head lists the fields after Host, User-Agent and Content-Length.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::probe {

using Header = std::map<std::string, std::vector<std::string>>;

// First letter and every letter after a hyphen in capitals, the rest small
// ("sec-gpc" -> "Sec-Gpc", "DNT" -> "Dnt"). A name with a character that a
// field name may not hold (a blank, for instance) is returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

// The first value under the canonical form of name; empty when missing.
std::string headerGet(const Header& header, std::string_view name);
// Replaces every value under the canonical form of name by value.
void headerSet(Header& header, std::string_view name, std::string value);

}  // namespace quorlix::probe
