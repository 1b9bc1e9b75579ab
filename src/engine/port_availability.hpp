#pragma once
// Whether the ports of a run's workers are free before the run begins: a port
// another program holds would give every strategy of its worker a "busy"
// verdict that says nothing about the strategy.
#include <string>

#include "core/error.hpp"
#include "engine/port.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {

// Tries each of the first `threads` ports by binding a listening socket on
// 127.0.0.1 with SO_REUSEADDR, as the proxy does, and closes it again. The
// first that fails is the error: "port 10805 (thread_5_port in config.json)
// is in use by another program: nginx (pid 1234)", the holder named where
// /proc shows it.
Error checkWorkerPortsFree(const workspace::ByedpiConfig& config, int threads);

// The note after a run for a worker whose copies found their port taken:
// "3 strategies were not tested: port 10805 (thread_5_port) was taken by
// another program".
std::string portTakenNote(int strategies, Port port, int worker);

}  // namespace quorlix::engine
