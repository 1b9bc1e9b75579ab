#pragma once
// The proxy ports of the workers a run will use: each must be a TCP port a
// copy can listen on, and no two workers may share one. config.json is read in
// both modes, but only a main-mode run knows how many workers it has, so this
// is checked then rather than while reading.
#include "core/error.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::workspace {

// Checks "thread_1_port" to "thread_<threads>_port" in order and names the
// first bad key after "invalid_port: ": a port outside 1-65535 (a missing key
// reads as 0) or one that an earlier worker already has. threads must be
// within 1-kMaxThreads.
Error validateWorkerPorts(const ByedpiConfig& byedpi, int threads);

}  // namespace quorlix::workspace
