#pragma once
// The outcome of one probe. Made once by the thread that ran the probe and
// handed over whole; nobody changes it afterwards. It keeps what was asked
// as values: the report alone turns them into text.
#include <optional>
#include <string>

#include "probe/probe_kind.hpp"

namespace quorlix::probe {

// statusCode of a probe that got no response at all (the report shows "000").
inline constexpr int kNoResponseStatus = 0;

struct RequestResult {
  int statusCode = kNoResponseStatus;  // the response status; kNoResponseStatus without a response
  // What the probe asked; none for a strategy whose proxy copy never served.
  std::optional<ProbeKind> kind{};
  std::string url{};              // the target as requested
  std::string error{};            // empty exactly when the probe succeeded
  std::string responseVersion{};  // "HTTP/1.1", "HTTP/2.0", "HTTP/3.0"; empty without a response
  std::string redirect{};         // absolute Location of a 3xx response, else empty

  bool succeeded() const { return error.empty(); }

  friend bool operator==(const RequestResult&, const RequestResult&) = default;
};

}  // namespace quorlix::probe
