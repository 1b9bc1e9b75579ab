#pragma once
// One probe as the engine plans it: what it asks (method and versions), the
// target parsed once for the whole run, and the proxy copy it goes through.
// Every layer below the engine takes it by const reference.
#include <memory>
#include <string>

#include "core/error.hpp"
#include "probe/probe_kind.hpp"
#include "probe/target_address.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

// A target of the run, parsed once: every probe of every strategy shares it.
struct ProbeTarget {
  std::string url;                // as the user gave it; the report shows it
  Result<TargetAddress> address;  // the parts the transports use, or why there are none
};

// Parses url once for every probe that goes to it.
std::shared_ptr<const ProbeTarget> makeProbeTarget(std::string url);

struct Probe {
  ProbeKind kind;
  std::shared_ptr<const ProbeTarget> target;
  socks5::IPEndpoint proxy;  // the proxy copy's SOCKS5 endpoint
};

}  // namespace quorlix::probe
