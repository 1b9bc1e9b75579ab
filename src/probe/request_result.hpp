#pragma once
// The outcome of one probe. Made once by the thread that ran the probe and
// handed over whole; nobody changes it afterwards.
#include <string>

namespace quorlix::probe {

// statusCode of a probe that got no response at all.
inline constexpr const char* kNoResponseStatus = "000";

struct RequestResult {
  std::string statusCode{};       // the response status in three digits; "000" without a response
  std::string method{};           // as sent, in capitals (methodName)
  std::string httpVersion{};      // as requested: "1.1", "2" or "3" (versionName)
  std::string tlsVersion{};       // as requested: "1.2", "1.3" or "AUTO" (versionName); the report labels any case
  std::string url{};              // the target as requested
  std::string error{};            // empty exactly when the probe succeeded
  std::string responseVersion{};  // "HTTP/1.1", "HTTP/2.0", "HTTP/3.0"; empty without a response
  std::string redirect{};         // absolute Location of a 3xx response, else empty

  bool succeeded() const { return error.empty(); }

  friend bool operator==(const RequestResult&, const RequestResult&) = default;
};

}  // namespace quorlix::probe
