#pragma once
// Building the probe request: method, body and the browser-like header set
// chosen by method.
#include <memory>
#include <string>

#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"

namespace quorlix::probe {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:140.0) Gecko/20100101 Firefox/140.0";

// The request for a target. POST carries "HELLO" with Content-Type
// text/plain and Content-Length 5.
Request createHTTPRequest(HTTPMethod method, std::shared_ptr<const TargetURL> target);
// A new header set for method; origin is scheme "://" host (with the port
// when the URL names one).
Header getHeadersForMethod(HTTPMethod method, const std::string& origin);
// User-Agent, Accept, Accept-Language, Accept-Encoding, Connection.
void setCommonHeaders(Header& header);

}  // namespace quorlix::probe
