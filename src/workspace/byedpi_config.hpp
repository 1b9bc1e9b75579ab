#pragma once
// The proxy section of config.json: the loopback port of each worker's proxy
// copy. All the engine needs of the configuration, without the JSON values
// of the generator's section.
#include <array>
#include <cstdint>

namespace quorlix::workspace {

constexpr int kMaxThreads = 36;

// Port of the proxy copy of worker N is threadPorts[N-1] ("thread_N_port").
struct ByedpiConfig {
  std::array<int32_t, kMaxThreads> threadPorts{};
};

}  // namespace quorlix::workspace
