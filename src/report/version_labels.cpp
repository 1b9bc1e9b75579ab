#include "report/version_labels.hpp"

#include <algorithm>
#include <cctype>

namespace quorlix::report {
namespace {

std::string_view trimSpace(std::string_view s) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string withCase(std::string_view s, int (*convert)(int)) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [&](char c) { return static_cast<char>(convert(static_cast<unsigned char>(c))); });
  return out;
}

}  // namespace

std::string mapHTTPVersion(std::string_view version) {
  std::string v = withCase(trimSpace(version), ::toupper);
  if (v.contains('3')) return "HTTP/3.0";
  if (v.contains('2')) return "HTTP/2.0";
  if (v.contains("1.1")) return "HTTP/1.1";
  if (v.contains("1.0")) return "HTTP/1.0";
  return v;
}

std::string mapTLSVersion(std::string_view version) {
  const std::string lower = withCase(version, ::tolower);
  if (lower == "1.2") return "TLS 1.2";
  if (lower == "1.3") return "TLS 1.3";
  if (lower == "auto") return "TLS AUTO";
  return std::string(version);
}

}  // namespace quorlix::report
