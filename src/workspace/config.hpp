#pragma once
// The parsed config.json: proxy ports per worker and the generator's section.
// A plain value, never changed after reading.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/line_reader.hpp"

namespace quorlix::workspace {

// The desync arguments, in the order their weights are walked.
inline constexpr std::array<std::string_view, 6> kDesyncArgs = {"split", "disorder", "oob", "disoob", "tlsrec", "fake"};

// The most desync options a line may be asked for. Each takes at least 8
// bytes of the line (" --oob 0"), and the main mode reads no line longer than
// kMaxLineBytes: a line with more could never be run, so a larger count
// would only spend time and memory on lines that are of no use.
inline constexpr int32_t kMaxDesyncsPerLine = static_cast<int32_t>(kMaxLineBytes / 8);

struct MainConfig {
  bool offsetRepeatsSkip = false;
  int32_t minDesyncsPerLine = 0;
  int32_t maxDesyncsPerLine = 0;
  int32_t linesToGenerate = 0;
};

// An array or object given as a value, held as the compact JSON text a line
// prints for it.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

// A "value" as config.json gives it: nothing (missing or null), a boolean, a
// number (a double, whatever its JSON text looked like), a text, or an array
// or object.
using ConfigValue = std::variant<std::monostate, bool, double, std::string, JsonText>;

// The keys an argument and each of its add-ons read; which of them count
// depends on the option.
struct ArgumentValueConfig {
  int32_t weight = 0;
  ConfigValue value;
  bool random = false;
  std::vector<std::string> randomValues;
  int32_t minValue = 0;
  int32_t maxValue = 0;
  int32_t randomMinLength = 0;
  int32_t randomMaxLength = 0;
};

// An argument: its own keys and the add-ons nested in it.
struct ArgumentConfig {
  ArgumentValueConfig own;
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
  // Why no line can be drawn from this section, found when the file is read;
  // empty when lines can be drawn. Only the generation mode fails on it.
  Error drawFault;
};

struct Config {
  ByedpiConfig byedpi;
  GeneratorConfig generator;
};

}  // namespace quorlix::workspace
