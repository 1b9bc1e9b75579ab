/*
 * Builds the request a probe sends. createHTTPRequest stores the method and target, takes its
 * headers from getHeadersForMethod, and adds a body for POST. Each method branch fills a fresh
 * Header, so no state is shared between requests.
 */
#include "probe/http_request.hpp"

#include <memory>
#include <string>
#include <utility>

#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"

namespace quorlix::probe {

namespace {

constexpr const char* kAcceptDocument = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.5";
constexpr const char* kAcceptEncoding = "gzip, deflate, br";

}  // namespace

// Shared by GET, HEAD and POST; a change here reaches those three but not OPTIONS, which sets its
// own fields.
void setCommonHeaders(Header& header) {
  headerSet(header, "User-Agent", kUserAgent);
  headerSet(header, "Accept", kAcceptDocument);
  headerSet(header, "Accept-Language", kAcceptLanguage);
  headerSet(header, "Accept-Encoding", kAcceptEncoding);
  headerSet(header, "Connection", "keep-alive");
}

Header getHeadersForMethod(HTTPMethod method, const std::string& origin) {
  Header h;
  // origin is used for POST and OPTIONS only; GET and HEAD are shaped like a typed-in navigation,
  // with Sec-Fetch-Site "none".
  switch (method) {
    case HTTPMethod::Get:
    case HTTPMethod::Head:
      setCommonHeaders(h);
      headerSet(h, "Sec-GPC", "1");
      headerSet(h, "Sec-Fetch-Dest", "document");
      headerSet(h, "Sec-Fetch-Mode", "navigate");
      headerSet(h, "Sec-Fetch-Site", "none");
      headerSet(h, "Sec-Fetch-User", "?1");
      headerSet(h, "DNT", "1");
      headerSet(h, "Priority", "u=0, i");
      break;
    case HTTPMethod::Post:
      setCommonHeaders(h);
      headerSet(h, "Origin", origin);
      headerSet(h, "Sec-GPC", "1");
      headerSet(h, "Sec-Fetch-Dest", "document");
      headerSet(h, "Sec-Fetch-Mode", "cors");
      headerSet(h, "Sec-Fetch-Site", "same-origin");
      headerSet(h, "DNT", "1");
      break;
    case HTTPMethod::Options:
      headerSet(h, "User-Agent", kUserAgent);
      // OPTIONS accepts any type instead of the document list, so it does not go through
      // setCommonHeaders.
      headerSet(h, "Accept", "*/*");
      headerSet(h, "Accept-Language", kAcceptLanguage);
      headerSet(h, "Accept-Encoding", kAcceptEncoding);
      headerSet(h, "Origin", origin);
      headerSet(h, "Sec-GPC", "1");
      headerSet(h, "Connection", "keep-alive");
      headerSet(h, "Sec-Fetch-Dest", "empty");
      headerSet(h, "Sec-Fetch-Mode", "cors");
      headerSet(h, "Sec-Fetch-Site", "same-origin");
      headerSet(h, "DNT", "1");
      break;
  }
  return h;
}

Request createHTTPRequest(HTTPMethod method, std::shared_ptr<const TargetURL> target) {
  Request req;
  req.method = method;
  req.target = std::move(target);
  // target has been moved from by now, so the origin is read through req.target, which must not be
  // null.
  req.headers = getHeadersForMethod(method, req.target->origin());
  if (method == HTTPMethod::Post) {
    req.body = "HELLO";
    headerSet(req.headers, "Content-Type", "text/plain");
    // Must equal the byte count of the body above: "HELLO" is 5 bytes.
    headerSet(req.headers, "Content-Length", "5");
  }
  return req;
}

}  // namespace quorlix::probe
