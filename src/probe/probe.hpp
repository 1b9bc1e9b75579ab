#pragma once
// One probe as the engine plans it: what it asks (method and versions), the
// target parsed once for the whole run, and the proxy copy it goes through.
// Every layer below the engine takes it by const reference.
#include <memory>
#include <utility>

#include "core/target_url.hpp"
#include "probe/probe_kind.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

struct Probe {
  ProbeKind kind;
  std::shared_ptr<const TargetURL> target;  // parsed when loaded; every probe of every strategy shares it
  socks5::IPEndpoint proxy;                 // the proxy copy's SOCKS5 endpoint
  // What the proxy is asked to connect to: the target's address for a
  // literal, else its name; made with the plan, once.
  socks5::Addr destination;
};

// The probe of kind to target through proxy.
inline Probe makeProbe(const ProbeKind& kind, std::shared_ptr<const TargetURL> target,
                       const socks5::IPEndpoint& proxy) {
  socks5::Addr destination = socks5::addrOf(target->serverName(), target->port);
  return {.kind = kind, .target = std::move(target), .proxy = proxy, .destination = std::move(destination)};
}

}  // namespace quorlix::probe
