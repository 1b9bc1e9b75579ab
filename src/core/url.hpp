#pragma once
// The program's one URL parser: a target as the user wrote it, and a
// redirect's Location, are split into their parts with the usual syntax
// checks (control bytes, port digits, percent escapes, characters allowed in
// a host and in user information). Every part is kept as written, apart from
// the scheme, which is case-insensitive and kept in lower case.
// Parse failures read like
//   parse "http://a:b": invalid port ":b" after host
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix {

struct URL {
  std::string scheme;                   // lower case; empty when the text has none
  std::optional<std::string> userinfo;  // before the "@" of the authority
  std::string host;                     // as written, port included; empty when there is none
  bool hasAuthority = false;            // the text has "//" and an authority, even an empty one
  std::string path;                     // as written; the opaque part of a form such as "mailto:x"
  std::optional<std::string> query;     // after "?"; "x?" has an empty one, "x" none
  std::optional<std::string> fragment;  // after "#"

  // The host without its port: "example.com", "[::1]".
  std::string_view hostname() const;
  // The digits after the host's colon; empty when it names no port.
  std::string_view port() const;
  // User information, host and port, as the text after "//" gives them.
  std::string authority() const;
};

Result<URL> parseURL(std::string_view raw);

// True when a byte of the text is a control character (below 0x20, or 0x7F).
// parseURL refuses one anywhere but in the fragment; curl refuses one there
// too, and a redirect text must not carry one into a result file.
bool holdsControlByte(std::string_view text);

// The text of the parts: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
std::string joinURL(const URL& url);

}  // namespace quorlix
