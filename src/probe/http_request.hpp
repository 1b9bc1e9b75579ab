#pragma once
// Building the probe request: method, body and the browser-like header set
// chosen by method.
#include <string>

#include "core/error.hpp"
#include "probe/header.hpp"
#include "probe/transport.hpp"

namespace quorlix::probe {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:140.0) Gecko/20100101 Firefox/140.0";

// scheme "://" host (with the port when the URL names one); the parse error otherwise.
Result<std::string> getBaseURL(const std::string& url);
// POST carries "HELLO" with Content-Type text/plain and Content-Length 5.
Result<Request> createHTTPRequest(const std::string& method, const std::string& url, const std::string& baseURL);
// A new header set for method (in capitals); empty for a method it does not know.
Header getHeadersForMethod(const std::string& method, const std::string& baseURL);
// User-Agent, Accept, Accept-Language, Accept-Encoding, Connection.
void setCommonHeaders(Header& header);

}  // namespace quorlix::probe
