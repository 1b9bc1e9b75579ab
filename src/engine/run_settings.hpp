#pragma once
// The command-line settings a main-mode run needs, handed down as plain values.
#include <string>

#include "probe/probe_settings.hpp"

namespace quorlix::engine {

struct RunSettings {
  // The list flags as given, pieces joined by "+".
  std::string HTTPMethod{};
  std::string HTTPVersion{};
  std::string TLSVersion{};
  int Threads = 1;
  // What every probe client is built with.
  probe::ProbeSettings Probe{};
};

}  // namespace quorlix::engine
