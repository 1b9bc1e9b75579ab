#pragma once
// A received response as the probe judges it: the head, and what its body
// gave while it streamed past (counts only; the bytes are not kept).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {

struct BodyRecord {
  std::int64_t received = 0;  // bytes after transfer framing, before decoding
  Error readError;            // how reading ended, when not at the body's end
};

struct Response {
  int statusCode = 0;
  std::string proto;  // "HTTP/1.1", "HTTP/2.0", "HTTP/3.0"
  Header headers;
  BodyRecord body;
};

// Content-Length as the body check reads it: absent when missing or empty,
// nullopt inside when present but not a non-negative 64-bit decimal.
struct AnnouncedLength {
  bool present = false;
  std::optional<std::int64_t> value;
};
AnnouncedLength announcedLength(const Header& headers);

// Receives the response of one exchange and decides how far the body is
// read: not at all for HEAD, for an unusable or zero Content-Length; up to
// the announced length on HTTP/1.x without chunking (where the connection
// would otherwise be read until it closes); to its end everywhere else, so
// that a longer body is seen whole.
class BodyCounter final : public ResponseSink {
 public:
  explicit BodyCounter(HTTPMethod method) : method_(method) {}
  BodyAction onHead(const ResponseHead& head) override;
  BodyAction onBody(std::span<const std::uint8_t> data) override;

  bool headReceived() const { return head_.has_value(); }
  const ResponseHead& head() const { return *head_; }
  std::int64_t received() const { return received_; }

 private:
  HTTPMethod method_;
  std::optional<ResponseHead> head_;
  std::optional<std::int64_t> stopAt_;
  std::int64_t received_ = 0;
};

// The outcome of a probe that got a response: Ok, or a Body failure with the status.
// url is the target as requested, against which a relative Location resolves.
ProbeOutcome processResponse(const Response& resp, const ProbeKind& kind, const std::string& url);
// Why the body does not pass: it does not match its announced length or
// could not be read; none when it passes.
std::optional<std::string> bodyFault(const Response& resp);
// The Location of a 3xx response resolved against the request URL; empty
// when missing or unusable.
std::string resolveRedirect(const std::string& requestURL, const std::string& location);

}  // namespace quorlix::probe
