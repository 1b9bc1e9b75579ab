#include "core/target_url.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/error.hpp"
#include "core/idna.hpp"
#include "core/quote.hpp"
#include "core/url.hpp"
#include "core/url_reference.hpp"

namespace quorlix {

namespace {

// The parser has made sure every escape is "%" and two hex digits.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16).ec == std::errc{}) {
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string addressText(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, address, text, sizeof text);
  return text;
}

// The host as it goes on the wire, from the name as written: escapes decoded,
// an IP address in its usual form ("127.1" is 127.0.0.1; an IPv6 zone names a
// local link and goes nowhere), a Unicode name in its ASCII form.
Result<std::string> wireHost(std::string_view written) {
  const std::string name = percentDecoded(written);
  if (name.starts_with('[')) {
    // Brackets round the address and its zone only.
    const std::string literal = name.substr(1, name.find_first_of("%]") - 1);
    in6_addr address{};
    if (name.find(']') != name.size() - 1 || inet_pton(AF_INET6, literal.c_str(), &address) != 1) {
      return fail(Error::plain("invalid IPv6 address"));
    }
    return "[" + addressText(AF_INET6, &address) + "]";
  }
  if (in_addr address{}; inet_aton(name.c_str(), &address) != 0) return addressText(AF_INET, &address);
  Result<std::string> ascii = asciiHostName(name);
  if (!ascii) return ascii;
  if (const std::size_t bad = ascii->find_first_of("!$&'()*+,;=:[]<>\"%"); bad != std::string::npos) {
    return fail(Error::plain("invalid character " + quoteText(ascii->substr(bad, 1)) + " in host name"));
  }
  return ascii;
}

Error parseRefusal(std::string_view url, std::string_view reason) {
  return Error::plain("parse " + quoteText(url) + ": " + std::string(reason));
}

bool isIPv4Literal(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

Result<TargetURL> parseTargetURL(std::string_view text) {
  const Result<URL> parsed = parseURL(text);
  if (!parsed) return fail(parsed.error());
  const URL& url = *parsed;
  if (url.scheme.empty() || url.host.empty()) return fail(Error::plain("invalid URL format"));
  TargetURL target;
  target.url = text;
  target.scheme = url.scheme;
  target.port = url.scheme == "https" ? 443 : 80;
  // The parser has made sure the port is all digits; an empty one means the
  // scheme's default.
  if (const std::string_view port = url.port(); !port.empty()) {
    unsigned value = 0;
    const auto [end, fault] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (fault != std::errc{} || value == 0 || value > 65535) {
      return fail(Error::plain("port " + quoteText(port) + " out of range 1-65535"));
    }
    target.port = static_cast<std::uint16_t>(value);
  }
  if (text.find(' ') != std::string_view::npos) return fail(blankInURL(text));
  const std::string_view name = url.hostname();
  if (name.empty()) return fail(Error::plain("invalid URL format"));
  // curl ends user information at the first "@" and refuses a control byte
  // even in the fragment.
  if (url.userinfo && url.userinfo->contains('@')) return fail(parseRefusal(text, "net/url: invalid userinfo"));
  if (url.fragment && holdsControlByte(*url.fragment)) {
    return fail(parseRefusal(text, "net/url: invalid control character in URL"));
  }
  // The proxy and the certificate know the name only in its form on the wire.
  Result<std::string> host = wireHost(name);
  if (!host) return fail(wrap("host " + quoteText(name), host.error()));
  target.host = std::move(*host);
  target.isIPLiteral = target.host.starts_with('[') || isIPv4Literal(target.host);
  target.hostField = url.port().empty() ? target.host : target.host + ":" + std::to_string(target.port);
  target.path = url.path.empty() ? "/" : removeDotSegments(url.path);
  if (url.query && !url.query->empty()) target.path += "?" + *url.query;
  // curl reads an IP address in any of its forms, but a name only in ASCII.
  target.requestURL = target.url;
  if (!target.isIPLiteral && target.host != name) {
    const std::size_t nameStart = url.scheme.size() + 3 + (url.userinfo ? url.userinfo->size() + 1 : 0);
    target.requestURL.replace(nameStart, name.size(), target.host);
  }
  return target;
}

Error blankInURL(std::string_view url) { return Error::plain("blank in URL " + quoteText(url)); }

}  // namespace quorlix
