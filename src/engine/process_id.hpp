#pragma once
// A process id as a type of its own, so that it cannot be mixed up with a
// port, a descriptor or a count.
#include <sys/types.h>

namespace quorlix::engine {

struct Pid {
  pid_t value = 0;
  friend bool operator==(Pid, Pid) = default;
};

}  // namespace quorlix::engine
