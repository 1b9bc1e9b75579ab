#pragma once
// One probe as the engine plans it: what it asks (method and versions), the
// target parsed once for the whole run, and the proxy copy it goes through.
// Every layer below the engine takes it by const reference.
#include <memory>

#include "core/target_url.hpp"
#include "probe/probe_kind.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

struct Probe {
  ProbeKind kind;
  std::shared_ptr<const TargetURL> target;  // parsed when loaded; every probe of every strategy shares it
  socks5::IPEndpoint proxy;                 // the proxy copy's SOCKS5 endpoint
};

}  // namespace quorlix::probe
