#pragma once
// The parts of a target URL that the transport needs: what the proxy is asked
// to connect to, and what the Host field carries.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

struct TargetAddress {
  std::string url;        // what curl is sent to: the URL as given, a Unicode host in its ASCII form
  std::string scheme;     // in small letters
  std::string host;       // as in the URL (a Unicode name in its ASCII form), IPv6 literals in brackets
  std::string hostField;  // Host and the port only when the URL names one
  std::string path;       // path and query as the request line carries them, "/" at least
  int port = 0;
  bool isIPLiteral = false;
  // What the proxy is asked to connect to: the address of a literal, else
  // the name with the port (the scheme's default when none is named).
  socks5::Addr destination;

  // scheme "://" hostField: what an Origin field names.
  std::string origin() const { return scheme + "://" + hostField; }

  // Host without the brackets of an IPv6 literal: the name a certificate is
  // checked against.
  std::string serverName() const {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
  }
};

// Parses an absolute http or https URL with curl's URL parser; a host name in
// Unicode is converted to its ASCII form (asciiHostName), so that the proxy,
// the Host field and the certificate check all see the name on the wire.
Result<TargetAddress> parseTargetAddress(std::string_view url);

}  // namespace quorlix::probe
