#include "probe/http_request.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <curl/curl.h>
#include <fmt/core.h>

#include "core/error.hpp"
#include "probe/header.hpp"
#include "probe/target_address.hpp"
#include "probe/transport.hpp"

namespace quorlix::probe {

namespace {

constexpr const char* kAcceptDocument = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.5";
constexpr const char* kAcceptEncoding = "gzip, deflate, br";

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValidMethod(const std::string& method) { return !method.empty() && std::ranges::all_of(method, isTokenChar); }

}  // namespace

Result<std::string> getBaseURL(const std::string& url) {
  auto target = parseTargetAddress(url);
  if (!target) return fail(target.error());
  return fmt::format("{}://{}", target->scheme, target->hostField);
}

void setCommonHeaders(Header& header) {
  headerSet(header, "User-Agent", kUserAgent);
  headerSet(header, "Accept", kAcceptDocument);
  headerSet(header, "Accept-Language", kAcceptLanguage);
  headerSet(header, "Accept-Encoding", kAcceptEncoding);
  headerSet(header, "Connection", "keep-alive");
}

Header getHeadersForMethod(const std::string& method, const std::string& baseURL) {
  std::string origin = baseURL;
  if (origin.ends_with('/')) origin.pop_back();
  Header h;
  if (method == "GET" || method == "HEAD") {
    setCommonHeaders(h);
    headerSet(h, "Sec-GPC", "1");
    headerSet(h, "Sec-Fetch-Dest", "document");
    headerSet(h, "Sec-Fetch-Mode", "navigate");
    headerSet(h, "Sec-Fetch-Site", "none");
    headerSet(h, "Sec-Fetch-User", "?1");
    headerSet(h, "DNT", "1");
    headerSet(h, "Priority", "u=0, i");
  } else if (method == "POST") {
    setCommonHeaders(h);
    headerSet(h, "Origin", origin);
    headerSet(h, "Sec-GPC", "1");
    headerSet(h, "Sec-Fetch-Dest", "document");
    headerSet(h, "Sec-Fetch-Mode", "cors");
    headerSet(h, "Sec-Fetch-Site", "same-origin");
    headerSet(h, "DNT", "1");
  } else if (method == "OPTIONS") {
    headerSet(h, "User-Agent", kUserAgent);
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
  }
  return h;
}

Result<Request> createHTTPRequest(const std::string& method, const std::string& url, const std::string& baseURL) {
  if (!isValidMethod(method)) {
    return fail(wrap("request creation failed", Error::plain(fmt::format("net/http: invalid method \"{}\"", method))));
  }
  if (auto target = parseTargetAddress(url); !target) return fail(wrap("request creation failed", target.error()));
  Request req;
  req.method = method;
  req.url = url;
  if (method == "POST") req.body = "HELLO";
  req.headers = getHeadersForMethod(method, baseURL);
  if (method == "POST") {
    headerSet(req.headers, "Content-Type", "text/plain");
    headerSet(req.headers, "Content-Length", "5");
  }
  return req;
}

}  // namespace quorlix::probe
