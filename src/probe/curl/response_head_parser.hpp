#pragma once
// Builds the final response head from the lines curl passes on: a status
// line, field lines, a blank line; 1xx interim heads are dropped.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "probe/exchange.hpp"

namespace quorlix::probe {

class ResponseHeadParser {
 public:
  // One line with its line end; true once the final head is complete. A
  // status line whose code is not three digits ("HTTP/1.1 -12") is a
  // malformed head: its error, "malformed HTTP response: status line ...".
  Result<bool> feed(std::string_view line);
  const ResponseHead& head() const { return head_; }

 private:
  ResponseHead head_;
  bool inHead_ = false;
};

// "HTTP/2" -> "HTTP/2.0", "HTTP/3" -> "HTTP/3.0"; others unchanged.
std::string normaliseProto(std::string_view proto);

}  // namespace quorlix::probe
