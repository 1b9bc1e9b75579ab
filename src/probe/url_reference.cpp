/*
 * Resolves a reference in three stages: split cuts both strings into Parts, resolveReference picks
 * for each part the reference's or the base's value, and join puts the parts back together. Path
 * work sits between: merge places a relative path beside the base's last segment, then
 * removeDotSegments folds "." and "..". Failure shows up only in split and in the check for a base
 * scheme; after that the functions work on parts they take as valid. Parts owns its strings, so
 * the views used while cutting need not outlive split.
 */
#include "probe/url_reference.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace quorlix::probe {
namespace {

// The five parts of RFC 3986 appendix B; absent parts are nullopt, so that
// "x?" (an empty query) differs from "x" (none).
struct Parts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::ranges::all_of(s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// Rejects the text at the first control byte or at a '%' without two hex digits after it; "%4" at
// the end fails on length before text[i + 2] is read. Bytes from 0x80 up pass.
bool usable(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
      return false;
    }
  }
  return true;
}

std::optional<Parts> split(std::string_view text) {
  if (!usable(text)) return std::nullopt;
  Parts p;
  // The order of cuts matters: a fragment may contain '?', and a query may contain ':'. With
  // "x?u=a:b" only "x" is left when the scheme is looked for, so that colon is not mistaken for
  // one.
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (auto question = text.find('?'); question != std::string_view::npos) {
    p.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  auto colon = text.find(':');
  if (colon != std::string_view::npos && text.substr(0, colon).find('/') == std::string_view::npos) {
    // A colon in the first segment of a relative path is not allowed.
    if (!validScheme(text.substr(0, colon))) return std::nullopt;
    p.scheme = toLowerAscii(text.substr(0, colon));
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    auto end = text.find('/');
    p.authority = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  p.path = std::string(text);
  return p;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Only two characters go, so the second slash stays to start the next segment: "/./x"
      // becomes "/x".
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Takes back the last segment written. For "/a/b/c/../d", out is "/a/b/c" here and shrinks
      // to "/a/b", then "/d" follows. With nothing left to take back, out stays empty.
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts past a leading slash; otherwise it would find that slash at 0, remove
      // nothing and loop forever.
      auto next = in.find('/', in[0] == '/' ? 1 : 0);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

// RFC 3986 5.2.3.
std::string merge(const Parts& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  auto slash = base.path.rfind('/');
  // Keeps the base up to and including its last slash: "/a/b" with "c" gives "/a/c".
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

std::string join(const Parts& p) {
  // The scheme must be set; resolveReference assigns one before each call.
  std::string out = *p.scheme + ":";
  if (p.authority) out += "//" + *p.authority;
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

}  // namespace

std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
  auto b = split(base);
  auto r = split(reference);
  if (!b || !r || !b->scheme) return std::nullopt;
  Parts t;
  t.fragment = r->fragment;
  if (r->scheme) {
    t.scheme = r->scheme;
    t.authority = r->authority;
    t.path = removeDotSegments(r->path);
    t.query = r->query;
    return join(t);
  }
  t.scheme = b->scheme;
  if (r->authority) {
    t.authority = r->authority;
    t.path = removeDotSegments(r->path);
    t.query = r->query;
    return join(t);
  }
  t.authority = b->authority;
  if (r->path.empty()) {
    t.path = b->path;
    // An empty query still counts as present, so "?" replaces the base's query while "" inherits
    // it.
    t.query = r->query ? r->query : b->query;
  } else {
    t.path = removeDotSegments(r->path.starts_with('/') ? r->path : merge(*b, r->path));
    t.query = r->query;
  }
  return join(t);
}

}  // namespace quorlix::probe
