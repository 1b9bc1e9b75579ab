#pragma once
// What a probe asks for: the method and the two versions, as values from the
// command line down to the report.
#include "core/run_options.hpp"

namespace quorlix::probe {

struct ProbeKind {
  HTTPMethod method = HTTPMethod::Get;
  HTTPVersion httpVersion = HTTPVersion::HTTP11;
  TLSVersion tlsVersion = TLSVersion::Auto;

  friend bool operator==(const ProbeKind&, const ProbeKind&) = default;
};

}  // namespace quorlix::probe
