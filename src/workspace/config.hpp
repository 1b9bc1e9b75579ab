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

#include "workspace/byedpi_config.hpp"

namespace quorlix::workspace {

struct MainConfig {
  bool offsetRepeatsSkip = false;
  int32_t minDesyncsPerLine = 0;
  int32_t maxDesyncsPerLine = 0;
  int32_t linesToGenerate = 0;
};

// One add-on value of an argument.
struct ArgumentValueConfig {
  int32_t weight = 0;
  nlohmann::json value;  // null when missing
  bool random = false;
  std::vector<std::string> randomValues;
  int32_t minValue = 0;
  int32_t maxValue = 0;
  int32_t randomMinLength = 0;
  int32_t randomMaxLength = 0;
};

struct ArgumentConfig {
  int32_t weight = 0;
  int32_t minValue = 0;
  int32_t maxValue = 0;
  nlohmann::json value;  // null when missing
  bool random = false;
  std::vector<std::string> randomValues;
  int32_t randomMinLength = 0;
  int32_t randomMaxLength = 0;
  std::optional<ArgumentValueConfig> oobData;     // "oob-data"
  std::optional<ArgumentValueConfig> fakeOffset;  // "fake-offset"
  std::optional<ArgumentValueConfig> md5sig;      // "md5sig"
  std::optional<ArgumentValueConfig> ttl;         // "ttl"
  std::optional<ArgumentValueConfig> fakeData;    // "fake-data"
  std::optional<ArgumentValueConfig> fakeSni;     // "fake-sni"
  std::optional<ArgumentValueConfig> fakeTlsMod;  // "fake-tls-mod"
};

struct ModifierConfig {
  int32_t weight = 0;
  int32_t minOffset = 0;
  int32_t maxOffset = 0;
  int32_t minRepeats = 0;
  int32_t maxRepeats = 0;
  int32_t minSkips = 0;
  int32_t maxSkips = 0;
};

struct GeneratorConfig {
  MainConfig main;
  std::map<std::string, ArgumentConfig> arguments;
  std::map<std::string, ModifierConfig> modifiers;
};

struct Config {
  ByedpiConfig byedpi;
  GeneratorConfig generator;
};

}  // namespace quorlix::workspace
