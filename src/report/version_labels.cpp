/*
 * Maps protocol enumerators to fixed labels; the views point at string literals, so they stay
 * valid for the whole run.
 */
#include "report/version_labels.hpp"

#include <string_view>

#include "core/run_options.hpp"

namespace quorlix::report {

std::string_view httpVersionLabel(HTTPVersion version) {
  switch (version) {
    case HTTPVersion::HTTP11:
      return "HTTP/1.1";
    case HTTPVersion::HTTP2:
      return "HTTP/2.0";
    case HTTPVersion::HTTP3:
      return "HTTP/3.0";
  }
  // Reached only by a value without a case above; its label is empty.
  return {};
}

std::string_view tlsVersionLabel(TLSVersion version) {
  switch (version) {
    case TLSVersion::TLS12:
      return "TLS 1.2";
    case TLSVersion::TLS13:
      return "TLS 1.3";
    case TLSVersion::Auto:
      return "TLS AUTO";
  }
  return {};
}

}  // namespace quorlix::report
