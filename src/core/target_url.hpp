#pragma once
// A target of the run: the URL the user gave, from the --target flag or from
// a line of a targets file, held to the rule every target must pass and split
// once, when it is loaded, into what the probes to it send.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix {

struct TargetURL {
  std::string url;         // as the user gave it; the report shows it
  std::string requestURL;  // what curl is sent: url with its host in the form on the wire
  std::string scheme;      // in small letters
  // On the wire: a Unicode name in its ASCII form, an IP address in its usual
  // form (IPv6 in brackets).
  std::string host;
  std::uint16_t port = 0;  // the one named, else the scheme's default
  std::string hostField;   // Host, and the port only when the URL names one
  std::string path;        // path and query as the request line carries them, "/" at least
  bool isIPLiteral = false;

  // scheme "://" hostField: what an Origin field names.
  std::string origin() const { return scheme + "://" + hostField; }

  // Host without the brackets of an IPv6 literal: the name a certificate is
  // checked against.
  std::string serverName() const {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
  }
};

// The target when the text is a URL a probe can be sent to: it parses
// (parseURL), has a scheme and a host, names no port outside 1-65535, holds
// no blank (curl refuses one anywhere) and its host has a form on the wire: a
// valid IP address, or a name with an ASCII form (asciiHostName) and none of
// the characters no name can hold. Otherwise the reason, for the caller to
// put its own context in front of.
Result<TargetURL> parseTargetURL(std::string_view url);

// The refusal of a URL for the blank it holds: "blank in URL "<url>"".
Error blankInURL(std::string_view url);

}  // namespace quorlix
