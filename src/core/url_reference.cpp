/*
 * Resolves a reference, such as a redirect's Location, against a base URL. resolveReference parses
 * the reference, fills in parts it lacks from the base and joins the result into text. Only a
 * relative path goes through merge, and removeDotSegments must follow, because merge leaves ".."
 * in place.
 */
#include "core/url_reference.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/url.hpp"

namespace quorlix {
namespace {

// RFC 3986 5.2.3.
std::string merge(const URL& base, const std::string& path) {
  if (base.hasAuthority && base.path.empty()) return "/" + path;
  auto slash = base.path.rfind('/');
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

}  // namespace

// Moves one segment at a time from in to out, and "/.." takes the last one back. For "/a/b/../c"
// out grows to "/a/b", shrinks to "/a" and ends as "/a/c".
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      auto next = in.find('/', in[0] == '/' ? 1 : 0);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

std::optional<std::string> resolveReference(const URL& base, std::string_view reference) {
  Result<URL> parsed = parseURL(reference);
  // parseURL lets control bytes through in a fragment, so the whole reference is tested here.
  if (!parsed || base.scheme.empty() || holdsControlByte(reference)) return std::nullopt;
  URL target = std::move(*parsed);
  if (target.scheme.empty() && !target.hasAuthority && target.path.empty()) {
    // The base's path as it is: "?y" and "#s" change only what follows it.
    target.path = base.path;
    if (!target.query) target.query = base.query;
  } else if (target.scheme.empty() && !target.hasAuthority && !target.path.starts_with('/')) {
    target.path = removeDotSegments(merge(base, target.path));
  } else {
    target.path = removeDotSegments(target.path);
  }
  // Comes last because the branches above test for an empty scheme. "//h2/x" takes only the scheme
  // from the base.
  if (target.scheme.empty()) {
    target.scheme = base.scheme;
    if (!target.hasAuthority) {
      target.hasAuthority = base.hasAuthority;
      target.userinfo = base.userinfo;
      target.host = base.host;
    }
  }
  return joinURL(target);
}

}  // namespace quorlix
