#pragma once
// The proxy section of config.json: the loopback port of each worker's proxy
// copy. All the engine needs of the configuration, without the generator's
// section.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorlix::workspace {

constexpr int kMaxThreads = 36;

// Port of the proxy copy of worker N is threadPorts[N-1] ("thread_N_port").
struct ByedpiConfig {
  std::array<int32_t, kMaxThreads> threadPorts{};
};

// "thread_<worker + 1>_port", the config.json key of a worker's port.
inline std::string threadPortKey(std::size_t worker) { return "thread_" + std::to_string(worker + 1) + "_port"; }

}  // namespace quorlix::workspace
