#pragma once
// The parts of a target URL that the transport needs: what the proxy is asked
// to connect to, and what the Host field carries.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix::probe {

struct TargetAddress {
  std::string Scheme;    // in small letters
  std::string Host;      // as in the URL, IPv6 literals in brackets
  std::string HostPort;  // Host and the port (the scheme's default when none is named)
  std::string HostField; // Host and the port only when the URL names one
  int Port = 0;
  bool IsIPLiteral = false;

  // Host without the brackets of an IPv6 literal: the name a certificate is
  // checked against.
  std::string ServerName() const {
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') return Host.substr(1, Host.size() - 2);
    return Host;
  }
};

// Parses an absolute http or https URL with curl's URL parser.
Result<TargetAddress> parseTargetAddress(std::string_view url);

}  // namespace quorlix::probe
