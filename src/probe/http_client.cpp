#include "probe/http_client.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/header.hpp"
#include "probe/http_client_config.hpp"
#include "probe/response.hpp"
#include "probe/transport.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {

namespace {

// The text of a fault caught in send(), for its "panic in Do: ..." error.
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
  if (is(err, ErrTimeout)) return classed(err, "Request timeout");
  if (is(err, ErrCertificateDomainMismatch)) return classed(err, "Certificate domain mismatch");
  return err;
}

HTTPClient::HTTPClient(HTTPClientConfig config, std::unique_ptr<socks5::Dialer> dialer,
                       std::unique_ptr<Transport> transport)
    : config_(config), dialer_(std::move(dialer)), closer_(std::move(transport)) {}

// A destructor has nobody to hand a close error to; close() first to see it.
HTTPClient::~HTTPClient() { (void)close(); }

Result<Response> HTTPClient::exchange(const Context& ctx, const Request& req) {
  const Context bounded = ctx.withTimeout(config_.timeout);
  BodyCounter counter(req.method);
  Error err = closer_->roundTrip(bounded, req, counter);
  if (!counter.headReceived()) {
    if (!err) err = Error::plain("no response");
    // Whatever phase the overall time-out cut, it is a time-out.
    const bool expired = !ctx.cancelled() && bounded.cancelled() && is(bounded.err(), ErrDeadlineExceeded);
    if (expired && !is(err, ErrTimeout)) err = detail(ErrTimeout, err);
    return fail(wrapHTTPError(err));
  }
  Response resp;
  resp.statusCode = counter.head().statusCode;
  resp.proto = counter.head().proto;
  resp.headers = counter.head().headers;
  resp.body.received = counter.received();
  resp.body.readError = err;
  return resp;
}

Result<Response> HTTPClient::send(const Context& ctx, const Request& req) {
  try {
    return exchange(ctx, req);
  } catch (...) {
    return fail(Error::plain(fmt::format("panic in Do: {}", faultText(std::current_exception()))));
  }
}

// The transport and the Dialer each close once; a second call finds nothing to do.
Error HTTPClient::close() {
  std::vector<Error> errors;
  if (closer_) {
    if (Error err = closer_->close()) errors.push_back(wrap("transport close", err));
  }
  if (dialer_) {
    if (Error err = dialer_->close()) errors.push_back(wrap("dialer close", err));
  }
  if (errors.empty()) return {};
  std::vector<std::string> texts;
  for (const Error& err : errors) texts.push_back(err.message());
  // The list's own text; join keeps each error as a cause.
  return classed(join(errors), fmt::format("close errors: [{}]", fmt::join(texts, " ")));
}

}  // namespace quorlix::probe
