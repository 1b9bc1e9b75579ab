#pragma once
// The command-line settings a main-mode run needs, handed down as plain values.
#include <string>

#include "probe/probe_settings.hpp"

namespace quorlix::engine {

struct RunSettings {
  // The list flags as given, pieces joined by "+".
  std::string httpMethod{};
  std::string httpVersion{};
  std::string tlsVersion{};
  int threads = 1;
  // What every probe client is built with.
  probe::ProbeSettings probe{};
};

}  // namespace quorlix::engine
