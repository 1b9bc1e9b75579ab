#pragma once
// The labels a report shows for what a probe asked.
#include <string_view>

#include "core/run_options.hpp"

namespace quorlix::report {

// "HTTP/1.1", "HTTP/2.0", "HTTP/3.0"
std::string_view httpVersionLabel(HTTPVersion version);
// "TLS 1.2", "TLS 1.3", "TLS AUTO"
std::string_view tlsVersionLabel(TLSVersion version);

}  // namespace quorlix::report
