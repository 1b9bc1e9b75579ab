#pragma once
// The parsed config.json: proxy ports per worker and the generator's section.
// A plain value, never changed after reading.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorlix::workspace {

constexpr int kMaxThreads = 36;

// Port of the proxy copy of worker N is ThreadPorts[N-1] ("thread_N_port").
struct ByedpiConfig {
  std::array<int32_t, kMaxThreads> ThreadPorts{};
};

struct MainConfig {
  bool OffsetRepeatsSkip = false;
  int32_t MinDesyncsPerLine = 0;
  int32_t MaxDesyncsPerLine = 0;
  int32_t LinesToGenerate = 0;
};

// One add-on value of an argument.
struct ArgumentValueConfig {
  int32_t Weight = 0;
  nlohmann::json Value;  // null when missing
  bool Random = false;
  std::vector<std::string> RandomValues;
  int32_t MinValue = 0;
  int32_t MaxValue = 0;
  int32_t RandomMinLength = 0;
  int32_t RandomMaxLength = 0;
};

struct ArgumentConfig {
  int32_t Weight = 0;
  int32_t MinValue = 0;
  int32_t MaxValue = 0;
  nlohmann::json Value;  // null when missing
  bool Random = false;
  std::vector<std::string> RandomValues;
  int32_t RandomMinLength = 0;
  int32_t RandomMaxLength = 0;
  std::optional<ArgumentValueConfig> OobData;     // "oob-data"
  std::optional<ArgumentValueConfig> FakeOffset;  // "fake-offset"
  std::optional<ArgumentValueConfig> Md5sig;      // "md5sig"
  std::optional<ArgumentValueConfig> Ttl;         // "ttl"
  std::optional<ArgumentValueConfig> FakeData;    // "fake-data"
  std::optional<ArgumentValueConfig> FakeSni;     // "fake-sni"
  std::optional<ArgumentValueConfig> FakeTlsMod;  // "fake-tls-mod"
};

struct ModifierConfig {
  int32_t Weight = 0;
  int32_t MinOffset = 0;
  int32_t MaxOffset = 0;
  int32_t MinRepeats = 0;
  int32_t MaxRepeats = 0;
  int32_t MinSkips = 0;
  int32_t MaxSkips = 0;
};

struct GeneratorConfig {
  MainConfig Main;
  std::map<std::string, ArgumentConfig> Arguments;
  std::map<std::string, ModifierConfig> Modifiers;
};

struct Config {
  ByedpiConfig Byedpi;
  GeneratorConfig Generator;
};

}  // namespace quorlix::workspace
