/*
 * Splits a target URL into the parts a transport needs, using one curl URL handle for parsing,
 * rewriting and reading back. The host is converted to ASCII before the fields built from it are
 * filled: hostField, isIPLiteral and destination all depend on it. The first failing step ends the
 * parse with its error.
 */
#include "probe/target_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "core/error.hpp"
#include "core/idna.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

Result<std::string> urlPart(CURLU* u, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (CURLUcode rc = curl_url_get(u, part, &text, flags); rc != CURLUE_OK) {
    return fail(Error::plain(curl_url_strerror(rc)));
  }
  // curl allocated text, so it is copied and then released with curl's own function.
  std::string out(text);
  curl_free(text);
  return out;
}

bool isIPv4Literal(const std::string& host) {
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

}  // namespace

Result<TargetAddress> parseTargetAddress(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail(Error::plain("out of memory"));
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0); rc != CURLUE_OK) {
    return fail(Error::plain(curl_url_strerror(rc)));
  }
  TargetAddress target;
  auto scheme = urlPart(u.get(), CURLUPART_SCHEME, 0);
  auto host = urlPart(u.get(), CURLUPART_HOST, 0);
  // The flag fills in the scheme's port when the URL names none, such as 443 for https.
  auto port = urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme) return fail(scheme.error());
  if (!host) return fail(host.error());
  if (!port) return fail(port.error());
  target.scheme = *scheme;
  target.url = std::string(url);
  Result<std::string> ascii = asciiHostName(*host);
  if (!ascii) return fail(ascii.error());
  // A host that is already ASCII leaves url exactly as given; only a changed host makes curl
  // rebuild it.
  if (*ascii != *host) {
    if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_HOST, ascii->c_str(), 0); rc != CURLUE_OK) {
      return fail(Error::plain(curl_url_strerror(rc)));
    }
    auto converted = urlPart(u.get(), CURLUPART_URL, 0);
    if (!converted) return fail(converted.error());
    target.url = std::move(*converted);
  }
  target.host = std::move(*ascii);
  target.port = std::stoi(*port);
  auto namedPort = urlPart(u.get(), CURLUPART_PORT, 0);
  target.hostField = namedPort ? target.host + ":" + *namedPort : target.host;
  target.isIPLiteral = target.host.starts_with('[') || isIPv4Literal(target.host);
  // Needs host and port set above, as serverName() takes the brackets off host.
  target.destination = socks5::addrOf(target.serverName(), static_cast<std::uint16_t>(target.port));
  auto path = urlPart(u.get(), CURLUPART_PATH, 0);
  target.path = path && !path->empty() ? std::move(*path) : std::string(1, '/');
  if (auto query = urlPart(u.get(), CURLUPART_QUERY, 0)) target.path += "?" + *query;
  return target;
}

}  // namespace quorlix::probe
