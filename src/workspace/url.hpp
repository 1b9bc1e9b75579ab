#pragma once
#include <string_view>

#include "core/text.hpp"

namespace quorlix::workspace {

// True when the text begins with "http://" or "https://" in any letter case.
inline bool isURL(std::string_view text) {
  auto starts = [&](std::string_view prefix) { return iequalsAscii(text.substr(0, prefix.size()), prefix); };
  return starts("http://") || starts("https://");
}

}  // namespace quorlix::workspace
