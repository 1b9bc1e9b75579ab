/*
 * Keeps header names in one canonical form, so that headerGet and headerSet find the same map
 * entry whatever the case of the name they are given.
 */
#include "probe/header.hpp"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/text.hpp"

namespace quorlix::probe {

namespace {

// RFC 9110 token characters, the only ones a field name may hold.
bool isTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // strchr also matches the terminating NUL, so '\0' is ruled out first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
  for (char c : name) {
    if (!isTokenChar(c)) return std::string(name);
  }
  std::string key(name);
  bool upper = true;
  for (char& c : key) {
    c = upper ? toUpperAscii(c) : toLowerAscii(c);
    // A hyphen makes the next letter a capital: "x-api" becomes "X-Api".
    upper = c == '-';
  }
  return key;
}

std::string headerGet(const Header& header, std::string_view name) {
  auto it = header.find(canonicalHeaderKey(name));
  if (it == header.end() || it->second.empty()) return {};
  return it->second.front();
}

void headerSet(Header& header, std::string_view name, std::string value) {
  header[canonicalHeaderKey(name)] = {std::move(value)};
}

}  // namespace quorlix::probe
