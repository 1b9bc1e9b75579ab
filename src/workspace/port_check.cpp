/*
 * Checks the ports of the workers in use one by one and stops at the first fault, so the error
 * names the lowest worker at fault.
 */
#include "workspace/port_check.hpp"

#include <cstddef>
#include <cstdint>

#include <fmt/core.h>

#include "core/error.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::workspace {

Error validateWorkerPorts(const ByedpiConfig& byedpi, int threads) {
  // A negative count cast to size_t would become huge; as 0 it checks nothing.
  const std::size_t used = threads > 0 ? static_cast<std::size_t>(threads) : 0;
  for (std::size_t worker = 0; worker < used && worker < byedpi.threadPorts.size(); ++worker) {
    const int32_t port = byedpi.threadPorts[worker];
    if (port == 0) {
      return Error::plain(
          fmt::format("invalid_port: {} in config.json is missing or 0; a port must be between 1 and 65535",
                      threadPortKey(worker)));
    }
    if (port < 1 || port > 65535) {
      return Error::plain(fmt::format("invalid_port: {} in config.json is {}; a port must be between 1 and 65535",
                                      threadPortKey(worker), port));
    }
    // Comparing with earlier workers is enough to find every pair: for 10801, 10802, 10801 the
    // third worker is reported against the first.
    for (std::size_t earlier = 0; earlier < worker; ++earlier) {
      if (byedpi.threadPorts[earlier] == port) {
        return Error::plain(
            fmt::format("invalid_port: {} in config.json is {}, the same as {}; each worker needs "
                        "its own port",
                        threadPortKey(worker), port, threadPortKey(earlier)));
      }
    }
  }
  return {};
}

}  // namespace quorlix::workspace
