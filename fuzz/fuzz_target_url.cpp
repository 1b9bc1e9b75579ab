// libFuzzer target for the rule a target URL must pass (the --target flag
// and, through it, the lines of a targets file) and the URL parser under it.
// Any text gives a verdict with a reason, never a crash. A parsed URL has a
// well-formed lower-case scheme, its host is text it contains, and that
// scheme and host alone make a URL that parses with the same host. An
// accepted target keeps its text and has a host and a path to send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/validate.hpp"
#include "core/target_url.hpp"
#include "core/url.hpp"

using quorlix::parseURL;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool wellFormedScheme(std::string_view scheme) {
  if (scheme.empty()) return true;
  if (scheme[0] < 'a' || scheme[0] > 'z') return false;
  for (char c : scheme) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto target = quorlix::parseTargetURL(raw);
  const bool refused = !target.has_value();
  if (refused) require(!target.error().message().empty());
  // The flag and the targets file apply the same rule.
  require(static_cast<bool>(quorlix::cli::validateURL(raw)) == refused);
  if (target) require(target->url == raw && !target->host.empty() && target->path.starts_with('/'));

  auto url = parseURL(raw);
  if (!url) {
    require(!url.error().message().empty());
    require(refused);
    return 0;
  }
  require(wellFormedScheme(url->scheme));
  require(raw.find(url->host) != std::string_view::npos);
  require(url->host.find_first_of("/?#@") == std::string::npos);
  if (url->host.empty()) return 0;
  const std::string rebuilt = (url->scheme.empty() ? "" : url->scheme + ":") + "//" + url->host;
  auto again = parseURL(rebuilt);
  require(again.has_value());
  require(again->host == url->host && again->scheme == url->scheme);
  return 0;
}
