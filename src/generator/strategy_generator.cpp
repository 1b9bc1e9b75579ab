#include "generator/strategy_generator.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "generator/errors.hpp"
#include "generator/offset_args.hpp"
#include "generator/strategies_file.hpp"

namespace quorlix::generator {

namespace {

const ArgumentConfig kMissingArgument{};

Error invalidRange(std::string_view entry, std::string_view minKey, int32_t min, std::string_view maxKey,
                   int32_t max) {
  return Error::plain(fmt::format("invalid range for {}: {} {} > {} {}", entry, minKey, min, maxKey, max));
}

}  // namespace

StrategyGenerator::StrategyGenerator(const Config& config, RandomSource& random)
    : config_(config), random_(random) {
  const auto& args = config_.Generator.Arguments;
  for (std::size_t i = 0; i < kDesyncArgs.size(); ++i) {
    desyncEntries_[i] = &argument(kDesyncArgs[i]);
    desyncWeights_[i] = desyncEntries_[i]->Weight;
    desyncWeightSum_ += desyncWeights_[i];
  }
  for (std::size_t i = 0; i < kOptionalArgs.size(); ++i) {
    auto it = args.find(std::string(kOptionalArgs[i]));
    if (it != args.end()) optionalEntries_[i] = &it->second;
  }
  auto udp = args.find("udp-fake");
  if (udp != args.end() && udp->second.Weight > 0) udpFake_ = &udp->second;
  for (const auto& [name, entry] : config_.Generator.Modifiers) {
    modifiers_.push_back({name, &entry});
    modifierWeights_.push_back(entry.Weight);
    modifierWeightSum_ += entry.Weight;
  }
}

StrategyGenerator NewStrategyGenerator(const Config& config, RandomSource& random) {
  return StrategyGenerator(config, random);
}

const ArgumentConfig& StrategyGenerator::argument(std::string_view name) const {
  const auto& args = config_.Generator.Arguments;
  auto it = args.find(std::string(name));
  return it == args.end() ? kMissingArgument : it->second;
}

std::size_t StrategyGenerator::walkWeights(std::span<const int64_t> weights, int64_t sum) {
  auto r = static_cast<int64_t>(random_.uniformBelow(static_cast<uint64_t>(sum)));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    r -= weights[i];
    if (r < 0) return i;
  }
  return weights.size();
}

// A value in [low, high], both included; validateConfig has ensured low <= high.
// The width is counted in 64 bits so that the whole int32 span works.
int64_t StrategyGenerator::between(int64_t low, int64_t high) {
  return low + static_cast<int64_t>(random_.uniformBelow(static_cast<uint64_t>(high - low) + 1));
}

Error StrategyGenerator::validateConfig() const {
  const auto& gen = config_.Generator;
  bool anyDesync = std::ranges::any_of(kDesyncArgs, [&](std::string_view name) {
    auto it = gen.Arguments.find(std::string(name));
    return it != gen.Arguments.end() && it->second.Weight > 0;
  });
  if (!anyDesync) return ErrNoDesyncArgs;
  bool anyModifier = std::ranges::any_of(gen.Modifiers, [](const auto& m) { return m.second.Weight > 0; });
  if (!anyModifier) return ErrNoModifiers;

  // A range whose maximum lies below its minimum has nothing to draw from;
  // refuse it up front, but only where a line can actually draw.
  if (udpFake_ != nullptr) {
    const auto& udp = *udpFake_;
    if (udp.MaxValue < udp.MinValue) return invalidRange("udp-fake", "min_value", udp.MinValue, "max_value", udp.MaxValue);
  }
  for (const auto& [name, mod] : gen.Modifiers) {
    if (mod.Weight <= 0) continue;
    std::string entry = "modifier " + name;
    if (mod.MaxOffset < mod.MinOffset) return invalidRange(entry, "min_offset", mod.MinOffset, "max_offset", mod.MaxOffset);
    if (!gen.Main.OffsetRepeatsSkip) continue;
    if (mod.MaxRepeats < mod.MinRepeats) return invalidRange(entry, "min_repeats", mod.MinRepeats, "max_repeats", mod.MaxRepeats);
    if (mod.MaxSkips < mod.MinSkips) return invalidRange(entry, "min_skips", mod.MinSkips, "max_skips", mod.MaxSkips);
  }
  for (std::string_view name : kDesyncArgs) {
    const auto& entry = argument(name);
    if (entry.Weight <= 0) continue;
    for (std::string_view addon : getAddonsForArgument(name)) {
      const ArgumentValueConfig* cfg = getAddonConfig(addon, entry);
      if (cfg == nullptr || cfg->Weight <= 0) continue;
      if (addon == "ttl" && cfg->MaxValue < cfg->MinValue)
        return invalidRange(addon, "min_value", cfg->MinValue, "max_value", cfg->MaxValue);
      if (addon == "fake-data" && cfg->RandomMaxLength < cfg->RandomMinLength)
        return invalidRange(addon, "random_min_length", cfg->RandomMinLength, "random_max_length",
                            cfg->RandomMaxLength);
    }
  }
  return {};
}

Result<std::size_t> StrategyGenerator::Generate(std::string_view fileName) {
  if (Error err = validateConfig()) return fail(err);
  {
    auto held = random_.hold();
    // Room for the expected lines, bounded so a huge count cannot ask for it all at once.
    strategies_.reserveLines(static_cast<std::size_t>(std::clamp(config_.Generator.Main.LinesToGenerate, 0, 1 << 22)));
    for (int32_t i = 0; i < config_.Generator.Main.LinesToGenerate; ++i) strategies_.insert(generateLine());
  }
  if (Error err = saveStrategies(fileName)) return fail(err);
  return strategies_.size();
}

std::string StrategyGenerator::generateLine() {
  std::string line;
  line.reserve(160);
  if (udpFake_ != nullptr) {
    line.append("--proto udp --udp-fake ");
    line.append(fmt::format_int(between(udpFake_->MinValue, udpFake_->MaxValue)).str());
    line.append(" --auto none --proto tls,http");
  } else {
    line.append("--proto tls,http");
  }
  for (const std::string& token : generateTokens()) {
    line.push_back(' ');
    line.append(token);
  }
  line.append(" --auto none");
  return line;
}

std::vector<std::string> StrategyGenerator::generateTokens() {
  const auto& main = config_.Generator.Main;
  int64_t count = main.MinDesyncsPerLine;
  if (main.MinDesyncsPerLine < main.MaxDesyncsPerLine) count = between(main.MinDesyncsPerLine, main.MaxDesyncsPerLine);

  std::vector<std::string> tokens;
  auto add = [&tokens](std::string token) {
    if (!token.empty()) tokens.push_back(std::move(token));
  };
  for (int64_t i = 0; i < count; ++i) {
    // weightedRandomSelect over kDesyncArgs, with the weights looked up once.
    if (desyncWeightSum_ < 1) continue;
    std::size_t picked = walkWeights(desyncWeights_, desyncWeightSum_);
    if (picked == kDesyncArgs.size()) picked = 0;
    std::string_view name = kDesyncArgs[picked];
    const ArgumentConfig& entry = *desyncEntries_[picked];
    add(generateArgument(name, entry));
    for (std::string_view addon : getAddonsForArgument(name)) add(generateAddon(addon, entry));
  }

  for (std::size_t i = 0; i < kOptionalArgs.size(); ++i) {
    const ArgumentConfig* entry = optionalEntries_[i];
    if (entry == nullptr || entry->Weight <= 0) continue;
    if (random_.uniformReal() < static_cast<double>(entry->Weight) / 10.0) add(generateArgument(kOptionalArgs[i], *entry));
  }
  return tokens;
}

std::string_view StrategyGenerator::weightedRandomSelect(std::span<const std::string_view> names,
                                                         const std::function<int64_t(std::string_view)>& weightOf) {
  std::vector<int64_t> weights;
  weights.reserve(names.size());
  int64_t sum = 0;
  for (std::string_view name : names) {
    weights.push_back(weightOf(name));
    sum += weights.back();
  }
  if (sum < 1) return {};
  std::size_t picked = walkWeights(weights, sum);
  return names[picked == names.size() ? 0 : picked];
}

std::string StrategyGenerator::generateArgument(std::string_view name, const ArgumentConfig& entry) {
  if (entry.Weight < 1) return {};
  std::string token = "--";
  token.append(name);
  if (name == "tfo" || name == "drop-sack") return token;
  if (name == "mod-http") {
    std::string value = generateValue(name, entry);
    if (!value.empty()) token.append(" ").append(value);
    return token;
  }
  if (isOffsetArg(name)) {
    std::string position = getRandomModifier();
    if (!position.empty()) token.append(" ").append(position);
  }
  return token;
}

Error StrategyGenerator::saveStrategies(std::string_view fileName) const {
  return writeStrategiesFile(fileName, strategies_);
}

}  // namespace quorlix::generator
