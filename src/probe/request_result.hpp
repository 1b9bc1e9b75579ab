#pragma once
// The outcome of one probe. Made once by the thread that ran the probe and
// handed over whole; nobody changes it afterwards.
#include <string>

namespace quorlix::probe {

// StatusCode of a probe that got no response at all.
inline constexpr const char* kNoResponseStatus = "000";

struct RequestResult {
  std::string StatusCode{};       // "%03d" of the response status; "000" without a response
  std::string Method{};           // as sent, in capitals
  std::string HTTPVersion{};      // as requested: "1.1", "2" or "3"
  std::string TLSVersion{};       // as requested: "1.2", "1.3" or "auto", letter case kept
  std::string URL{};              // the target as requested
  std::string Error{};            // empty exactly when the probe succeeded
  std::string ResponseVersion{};  // "HTTP/1.1", "HTTP/2.0", "HTTP/3.0"; empty without a response
  std::string Redirect{};         // absolute Location of a 3xx response, else empty
  std::string Warning{};          // never set

  bool succeeded() const { return Error.empty(); }

  friend bool operator==(const RequestResult&, const RequestResult&) = default;
};

}  // namespace quorlix::probe
