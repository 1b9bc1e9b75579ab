// libFuzzer target for the config.json reader: any byte string must either
// parse into a Config or give a one-line description, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workspace/config_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = quorlix::workspace::parseConfig(text);
  if (!config) {
    const std::string& message = config.error().message();
    if (message.empty() || message.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
