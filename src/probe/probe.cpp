/*
 * Pairs a target URL's text with its parse result in one shared read-only object; a failed parse
 * is stored, not reported.
 */
#include "probe/probe.hpp"

#include <memory>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "probe/target_address.hpp"

namespace quorlix::probe {

std::shared_ptr<const ProbeTarget> makeProbeTarget(std::string url) {
  Result<TargetAddress> address = parseTargetAddress(url);
  return std::make_shared<const ProbeTarget>(ProbeTarget{std::move(url), std::move(address)});
}

}  // namespace quorlix::probe
