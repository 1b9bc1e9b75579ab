#pragma once
// A TCP port of a proxy copy as a type of its own, so that it cannot be mixed
// up with a process id or a count.
#include <cstdint>

namespace quorlix::engine {

struct Port {
  std::uint16_t value = 0;
  friend bool operator==(Port, Port) = default;
};

}  // namespace quorlix::engine
