#include "report/version_labels.hpp"

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace quorlix::report {
std::string mapHTTPVersion(std::string_view version) {
  std::string v = toUpperAscii(trimAsciiSpace(version));
  if (v.contains('3')) return "HTTP/3.0";
  if (v.contains('2')) return "HTTP/2.0";
  if (v.contains("1.1")) return "HTTP/1.1";
  if (v.contains("1.0")) return "HTTP/1.0";
  return v;
}

std::string mapTLSVersion(std::string_view version) {
  const std::string lower = toLowerAscii(version);
  if (lower == "1.2") return "TLS 1.2";
  if (lower == "1.3") return "TLS 1.3";
  if (lower == "auto") return "TLS AUTO";
  return std::string(version);
}

}  // namespace quorlix::report
