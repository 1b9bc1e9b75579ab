#pragma once
// The labels a report shows for the requested HTTP and TLS versions.
#include <string>
#include <string_view>

namespace quorlix::report {

// "3" -> "HTTP/3.0", "2" -> "HTTP/2.0", "1.1" -> "HTTP/1.1", "1.0" -> "HTTP/1.0"
// (by containment, in that order, on the trimmed text in capitals); anything
// else is that trimmed, capitalised text.
std::string mapHTTPVersion(std::string_view version);

// "1.2" -> "TLS 1.2", "1.3" -> "TLS 1.3", "auto" -> "TLS AUTO" in any letter
// case; anything else unchanged.
std::string mapTLSVersion(std::string_view version);

}  // namespace quorlix::report
