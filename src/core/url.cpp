/*
 * Splits a URL into its parts, checking them on the way, and puts parts back together. parseURL
 * cuts the fragment at the first "#", and parseWithoutFragment then takes off the scheme, the
 * query and the authority in that order, leaving the path; the order decides which part a
 * delimiter belongs to. The internal checks return an empty optional for success or the bare
 * reason, which parseURL wraps with the quoted text. Parts are stored with their escapes
 * undecoded.
 */
#include "core/url.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"

namespace quorlix {

namespace {

// Selects the rules of checkEscapes. Host and Zone limit both the characters and the escapes; for
// the other three only the form of an escape is checked.
enum class Part { Host, Zone, UserPassword, Path, Fragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ASCII characters a host (or an IPv6 zone) may hold without escaping.
bool allowedInHost(unsigned char c) {
  if (isAlnum(c)) return true;
  return std::string_view("!$&'()*+,;=:[]<>\"-_.~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escapeError(std::string_view text) { return "invalid URL escape " + quoteText(text); }

// Checks the percent escapes of one part, and for a host the characters too.
std::optional<std::string> checkEscapes(std::string_view s, Part part) {
  const bool hostLike = part == Part::Host || part == Part::Zone;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // The bound is tested first, so the digits are read only when both exist. In "a%4" i is 1
      // and the size 3, so 3 >= 3 refuses it, and substr clips the quoted text to "%4".
      if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
          !isHex(static_cast<unsigned char>(s[i + 2]))) {
        return escapeError(s.substr(i, 3));
      }
      const std::string_view escape = s.substr(i, 3);
      // In a host an escape may only stand for a non-ASCII byte (or "%25").
      if (part == Part::Host && hexValue(static_cast<unsigned char>(s[i + 1])) < 8 && escape != "%25") {
        return escapeError(escape);
      }
      // A zone may escape a blank or an ASCII character allowed in a host, so "%20" and "%41" pass
      // here, but "%C3" does not.
      if (part == Part::Zone) {
        const auto value = static_cast<unsigned char>(hexValue(static_cast<unsigned char>(s[i + 1])) << 4 |
                                                      hexValue(static_cast<unsigned char>(s[i + 2])));
        if (escape != "%25" && value != ' ' && !allowedInHost(value)) return escapeError(escape);
      }
      i += 3;
      continue;
    }
    if (hostLike && c < 0x80 && !allowedInHost(c)) {
      return "invalid character " + quoteText(s.substr(i, 1)) + " in host name";
    }
    ++i;
  }
  return std::nullopt;
}

// Takes the colon with the digits. A bare ":" passes as a port left empty, and the value has no
// limit here; parseTargetURL checks the range.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> checkHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) return "invalid port " + quoteText(colonPort) + " after host";
    // A zone starts at "%25": "[fe80::1%25en0]:80" is checked as "[fe80::1" and "]:80" under the
    // host rules and "%25en0" under the zone rules.
    if (const std::size_t zone = host.substr(0, close).find("%25"); zone != std::string_view::npos) {
      if (auto fault = checkEscapes(host.substr(0, zone), Part::Host)) return fault;
      if (auto fault = checkEscapes(host.substr(zone, close - zone), Part::Zone)) return fault;
      return checkEscapes(host.substr(close), Part::Host);
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) return "invalid port " + quoteText(colonPort) + " after host";
  }
  return checkEscapes(host, Part::Host);
}

// "%" is let in because checkEscapes looks at the escapes afterwards, and "@" because the
// authority is cut at its last one.
bool validUserinfo(std::string_view userinfo) {
  return std::all_of(userinfo.begin(), userinfo.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return isAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(ch) != std::string_view::npos;
  });
}

// Cuts at the last "@": "a@b@h" has the user information "a@b" and the host "h". The host is
// checked first, so its fault is the one reported when both are bad. On a fault url may be partly
// filled, and parseURL drops it.
std::optional<std::string> parseAuthority(std::string_view authority, URL& url) {
  const std::size_t at = authority.rfind('@');
  const std::string_view hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto fault = checkHost(hostPart)) return fault;
  url.host = hostPart;
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return "net/url: invalid userinfo";
  url.userinfo = userinfo;
  return checkEscapes(userinfo, Part::UserPassword);
}

struct SchemeSplit {
  std::string_view scheme;
  std::string_view rest;
  bool missingScheme = false;
};

SchemeSplit splitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme must begin with a letter; "1a:b" has none, and parseWithoutFragment then refuses
      // the colon in its first segment.
      if (i == 0) return {{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return {{}, {}, true};
      return {raw.substr(0, i), raw.substr(i + 1)};
    }
    return {{}, raw};
  }
  return {{}, raw};
}

// Parses a URL without its fragment.
std::optional<std::string> parseWithoutFragment(std::string_view raw, URL& url) {
  if (holdsControlByte(raw)) return "net/url: invalid control character in URL";
  const SchemeSplit split = splitScheme(raw);
  if (split.missingScheme) return "missing protocol scheme";
  url.scheme = toLowerAscii(split.scheme);

  std::string_view rest = split.rest;
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {  // opaque form such as "mailto:x": no host
      url.path = rest;
      return std::nullopt;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return "first path segment in URL cannot contain colon";
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    url.hasAuthority = true;
    if (auto fault = parseAuthority(authority, url)) return fault;
  }
  if (auto fault = checkEscapes(rest, Part::Path)) return fault;
  url.path = rest;
  return std::nullopt;
}

// Where the port of a host ("h:8080", "[::1]:8080", "h:") begins; npos when
// it names none.
std::size_t portColon(std::string_view host) {
  // A colon before the closing bracket belongs to an IPv6 address: in "[::1]" the last colon is at
  // 3 and the bracket at 4, so there is no port.
  const std::size_t close = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) {
    return std::string_view::npos;
  }
  return colon;
}

Error parseError(std::string_view url, const std::string& reason) {
  return Error::plain("parse " + quoteText(url) + ": " + reason);
}

}  // namespace

// With no port, substr gets npos and gives the whole host. The view points into host, so it holds
// only while this URL lives and host is unchanged.
std::string_view URL::hostname() const { return std::string_view(host).substr(0, portColon(host)); }

std::string_view URL::port() const {
  const std::size_t colon = portColon(host);
  return colon == std::string_view::npos ? std::string_view() : std::string_view(host).substr(colon + 1);
}

bool holdsControlByte(std::string_view text) {
  // The cast keeps UTF-8 bytes from counting: where char is signed they are negative and so below
  // 0x20.
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string URL::authority() const { return userinfo ? *userinfo + "@" + host : host; }

Result<URL> parseURL(std::string_view raw) {
  const std::size_t hash = raw.find('#');
  const std::string_view withoutFragment = raw.substr(0, hash);
  URL url;
  if (auto fault = parseWithoutFragment(withoutFragment, url)) return fail(parseError(withoutFragment, *fault));
  if (hash != std::string_view::npos) {
    const std::string_view fragment = raw.substr(hash + 1);
    if (auto fault = checkEscapes(fragment, Part::Fragment)) return fail(parseError(raw, *fault));
    url.fragment = fragment;
  }
  return url;
}

std::string joinURL(const URL& url) {
  std::string out = url.scheme.empty() ? std::string() : url.scheme + ":";
  if (url.hasAuthority) out += "//" + url.authority();
  out += url.path;
  // Tests presence and not content, so "x?" keeps its "?".
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace quorlix
