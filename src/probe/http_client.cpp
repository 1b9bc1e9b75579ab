#include "probe/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "core/text.hpp"

namespace quorlix::probe {

namespace {

struct KnownCause {
  std::array<std::string_view, 2> patterns;  // in small letters; empty slots unused
  std::string_view message;
};

// Host-name mismatch, with and without alternative names in the certificate
// (the verifier's two wordings, the same under every HTTP version).
constexpr std::array kKnownCauses{
    KnownCause{{"certificate is valid for", "certificate is not valid for any names"}, "Certificate domain mismatch"},
};

// The fault's text for "panic in Do: %v".
std::string faultText(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown fault";
  }
}

}  // namespace

Error wrapHTTPError(const Error& err) {
  if (!err) return {};
  if (is(err, ErrTimeout)) return Error::plain("Request timeout");
  const std::string lower = toLowerAscii(err.message());
  for (const KnownCause& cause : kKnownCauses) {
    for (std::string_view pattern : cause.patterns) {
      if (!pattern.empty() && lower.find(pattern) != std::string::npos) return Error::plain(std::string(cause.message));
    }
  }
  return err;
}

HTTPClient::HTTPClient(HTTPClientConfig config, std::unique_ptr<socks5::Dialer> dialer,
                       std::unique_ptr<Transport> transport, std::string version)
    : config_(std::move(config)),
      dialer_(std::move(dialer)),
      closer_(std::move(transport)),
      version_(std::move(version)) {}

HTTPClient::~HTTPClient() { close(); }

bool HTTPClient::isClosed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void HTTPClient::applyDefaultHeaders(Request& req) const {
  for (const auto& [name, values] : config_.defaultHeaders) {
    if (req.headers.contains(name)) continue;  // exact lookup, as the header set is keyed
    auto& target = req.headers[canonicalHeaderKey(name)];
    target.insert(target.end(), values.begin(), values.end());
  }
  if (!config_.userAgent.empty() && headerGet(req.headers, "User-Agent").empty()) {
    req.headers["User-Agent"] = {config_.userAgent};
  }
}

Result<Response> HTTPClient::send(const Context& ctx, const Request& req) {
  const Context exchange = ctx.withTimeout(config_.timeout);
  BodyCounter counter(req.method);
  Error err = closer_->roundTrip(exchange, req, counter);
  if (!counter.headReceived()) {
    if (!err) err = Error::plain("no response");
    // Whatever phase the overall time-out cut, it is a time-out.
    const bool expired = !ctx.cancelled() && exchange.cancelled() && is(exchange.err(), ErrDeadlineExceeded);
    if (expired && !is(err, ErrTimeout)) err = detail(ErrTimeout, err.message());
    return fail(wrapHTTPError(err));
  }
  Response resp;
  resp.statusCode = counter.head().statusCode;
  resp.proto = counter.head().proto;
  resp.headers = counter.head().headers;
  resp.requestURL = req.url;
  resp.body.received = counter.received();
  resp.body.readError = err;
  return resp;
}

Result<Response> HTTPClient::Do(const Context& ctx, Request& req) {
  try {
    if (isClosed()) return fail(ErrClientClosed);
    applyDefaultHeaders(req);
    return send(ctx, req);
  } catch (...) {
    return fail(Error::plain(fmt::format("panic in Do: {}", faultText(std::current_exception()))));
  }
}

Error HTTPClient::close() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  closed_ = true;
  std::vector<std::string> errors;
  if (closer_) {
    if (Error err = closer_->close()) errors.push_back(wrap("transport close", err).message());
  }
  if (dialer_) {
    if (Error err = dialer_->close()) errors.push_back(wrap("dialer close", err).message());
  }
  if (errors.empty()) return {};
  return Error::plain(fmt::format("close errors: [{}]", fmt::join(errors, " ")));
}

}  // namespace quorlix::probe
