#pragma once
#include <algorithm>
#include <cctype>
#include <string_view>

namespace quorlix::workspace {

// True when the text begins with "http://" or "https://" in any letter case.
inline bool isURL(std::string_view text) {
  auto starts = [&](std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
             return p == std::tolower(static_cast<unsigned char>(c));
           });
  };
  return starts("http://") || starts("https://");
}

}  // namespace quorlix::workspace
