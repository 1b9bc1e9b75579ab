// libFuzzer target for the HTTP response head as curl passes it on, one
// line (with its line end) per call. Whatever a server sends, a finished
// head has an "HTTP/" protocol, a three-digit status (any other status line
// is refused), field names in canonical form and values
// without surrounding white space or line ends; normalising a protocol twice
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/error.hpp"
#include "probe/curl/response_head_parser.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"

using namespace quorlix::probe;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Optional white space around a value is blanks and tabs; a line end may
// also trail it.
bool leadingSpace(char c) { return c == ' ' || c == '\t'; }
bool trailingSpace(char c) { return leadingSpace(c) || c == '\r' || c == '\n'; }

void checkHead(const ResponseHead& head) {
  require(head.proto.starts_with("HTTP/"));
  require(normaliseProto(head.proto) == head.proto);
  require(head.statusCode >= 0 && head.statusCode <= 999);
  for (const auto& [name, values] : head.headers) {
    require(canonicalHeaderKey(name) == name);
    require(!values.empty());
    for (const auto& value : values) {
      require(value.empty() || (!leadingSpace(value.front()) && !trailingSpace(value.back())));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  ResponseHeadParser parser;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    const std::size_t length = feed == std::string_view::npos ? rest.size() : feed + 1;
    const quorlix::Result<bool> complete = parser.feed(rest.substr(0, length));
    rest.remove_prefix(length);
    if (!complete) {
      require(complete.error().message().starts_with("malformed HTTP response: status line "));
      break;
    }
    if (*complete) {
      checkHead(parser.head());
      break;
    }
  }
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  require(normaliseProto(normaliseProto(whole)) == normaliseProto(whole));
  return 0;
}
