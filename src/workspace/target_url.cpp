/*
 * Splits a URL into scheme and host while checking its syntax, then holds a target to stricter
 * rules on top. parseURL sets the fragment aside, and parseWithoutFragment works from the left
 * through scheme, query, authority and path. The helpers return an empty optional on success or a
 * reason, which parseURL wraps with the URL's text. checkTargetURL starts from a parsed URL, so it
 * can rely on the port being digits when it tests the range.
 */
#include "workspace/target_url.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

#include "core/error.hpp"
#include "core/idna.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"

namespace quorlix::workspace {

namespace {

// Selects the rules of checkEscapes: Host and Zone also limit the characters and what an escape
// may stand for, the others only need well-formed escapes.
enum class Part { Host, Zone, UserPassword, Path, Fragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a digit that isHex has accepted; other bytes would give a meaningless number.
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
      // Both digits must lie inside s. For "%4" i + 2 equals the size, and the error quotes what
      // is left.
      if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
          !isHex(static_cast<unsigned char>(s[i + 2]))) {
        return escapeError(s.substr(i, 3));
      }
      const std::string_view escape = s.substr(i, 3);
      // In a host an escape may only stand for a non-ASCII byte (or "%25").
      if (part == Part::Host && hexValue(static_cast<unsigned char>(s[i + 1])) < 8 && escape != "%25") {
        // A first digit below 8 means a byte below 0x80: "%41" is refused, "%C3" passes.
        return escapeError(escape);
      }
      if (part == Part::Zone) {
        // The two digits make one byte: "%2F" gives 2 << 4 | 15 = 47, a slash, which a zone may
        // not hold.
        const auto value = static_cast<unsigned char>(hexValue(static_cast<unsigned char>(s[i + 1])) << 4 |
                                                      hexValue(static_cast<unsigned char>(s[i + 2])));
        if (escape != "%25" && value != ' ' && !allowedInHost(value)) return escapeError(escape);
      }
      i += 3;
      continue;
    }
    // Raw bytes from 0x80 up pass, so that a Unicode name reaches asciiHostName in checkTargetURL.
    if (hostLike && c < 0x80 && !allowedInHost(c)) {
      return "invalid character " + quoteText(s.substr(i, 1)) + " in host name";
    }
    ++i;
  }
  return std::nullopt;
}

// Accepts an empty text or a colon followed by digits, a lone ":" included. The size of the number
// is left to checkTargetURL.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> checkHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // Colons inside the brackets belong to the address, so only the text after the last ']' can be
    // a port.
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) return "invalid port " + quoteText(colonPort) + " after host";
    // "[fe80::1%25en0]:80" is checked in three pieces, "[fe80::1", "%25en0" and "]:80", because
    // only the middle one follows the zone rules.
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

// Lets '%' through whatever follows it; checkAuthority then runs the same text through
// checkEscapes.
bool validUserinfo(std::string_view userinfo) {
  return std::all_of(userinfo.begin(), userinfo.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return isAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(ch) != std::string_view::npos;
  });
}

std::optional<std::string> checkAuthority(std::string_view authority, std::string& host) {
  // The last '@' ends the user information, so "u@x@h" has the host "h".
  const std::size_t at = authority.rfind('@');
  const std::string_view hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto fault = checkHost(hostPart)) return fault;
  host = hostPart;
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return "net/url: invalid userinfo";
  return checkEscapes(userinfo, Part::UserPassword);
}

struct SchemeSplit {
  std::string_view scheme;
  std::string_view rest;
  bool missingScheme = false;
};

// Text without a scheme comes back whole in rest: "1http:x" begins with a digit, and "a/b:c" meets
// a slash before its colon. Only a leading colon sets missingScheme.
SchemeSplit splitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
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
std::optional<std::string> parseWithoutFragment(std::string_view raw, ParsedURL& url) {
  // A blank (0x20) lies just above the bound; one in the path or query is left for checkTargetURL
  // to refuse.
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "net/url: invalid control character in URL";
  }
  const SchemeSplit split = splitScheme(raw);
  if (split.missingScheme) return "missing protocol scheme";
  url.scheme = toLowerAscii(split.scheme);

  std::string_view rest = split.rest;
  // Either branch keeps just the text before the first '?'. The escapes of the query are not
  // checked.
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);
  } else {
    rest = rest.substr(0, rest.find('?'));
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) return std::nullopt;  // opaque form such as "mailto:x": no host
    // Reached only without a scheme: "1a:b/c" has its colon in the first segment and fails, while
    // "a/b:c" passes.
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
    if (auto fault = checkAuthority(authority, url.host)) return fault;
  }
  return checkEscapes(rest, Part::Path);
}

Error parseError(std::string_view url, const std::string& reason) {
  return Error::plain("parse " + quoteText(url) + ": " + reason);
}

// The port that a parsed host names ("h:8080", "[::1]:8080"); empty when none.
std::string_view portOf(std::string_view host) {
  // A colon before the last ']' is part of an address: in "[::1]" the colon is at 2 and the
  // bracket at 4, so there is no port.
  const std::size_t close = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) return {};
  return host.substr(colon + 1);
}

}  // namespace

Result<ParsedURL> parseURL(std::string_view raw) {
  const std::size_t hash = raw.find('#');
  const std::string_view withoutFragment = raw.substr(0, hash);
  ParsedURL url;
  // A fault before the '#' is reported with the URL cut there; a fault in the fragment quotes the
  // whole text.
  if (auto fault = parseWithoutFragment(withoutFragment, url)) return fail(parseError(withoutFragment, *fault));
  if (hash != std::string_view::npos) {
    if (auto fault = checkEscapes(raw.substr(hash + 1), Part::Fragment)) return fail(parseError(raw, *fault));
  }
  return url;
}

Error checkTargetURL(std::string_view url) {
  const Result<ParsedURL> parsed = parseURL(url);
  if (!parsed) return parsed.error();
  // parseURL also accepts "/path" and "mailto:x", which lack a host.
  if (parsed->scheme.empty() || parsed->host.empty()) return Error::plain("invalid URL format");
  // The parser has made sure the port is all digits; an empty one means the
  // scheme's default.
  if (const std::string_view port = portOf(parsed->host); !port.empty()) {
    unsigned value = 0;
    const auto [end, fault] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars reports a number too large for unsigned as an error, so "99999999999" is refused
    // here instead of wrapping round.
    if (fault != std::errc{} || value == 0 || value > 65535) {
      return Error::plain("port " + quoteText(port) + " out of range 1-65535");
    }
  }
  if (url.find(' ') != std::string_view::npos) return blankInURL(url);
  // A Unicode name must have an ASCII form: the proxy and the certificate
  // know the name only in that form.
  std::string_view name = std::string_view(parsed->host).substr(0, parsed->host.size() - portOf(parsed->host).size());
  // Cutting the port's digits leaves the colon: "h:8080" becomes "h:" and then "h".
  if (name.ends_with(':')) name.remove_suffix(1);
  if (const auto ascii = asciiHostName(name); !ascii) {
    return wrap("host " + quoteText(name), ascii.error());
  }
  return {};
}

Error blankInURL(std::string_view url) { return Error::plain("blank in URL " + quoteText(url)); }

}  // namespace quorlix::workspace
