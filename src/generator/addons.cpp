// Add-on options after a desync argument, and configured values.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "generator/offset_args.hpp"
#include "generator/strategy_generator.hpp"
#include "generator/value_text.hpp"

namespace quorlix::generator {

namespace {

// Names listed here and below must also stand in getAddonConfig's slot table, or generateAddon
// finds no settings for them and adds nothing.
constexpr std::array<std::string_view, 1> kOobAddons = {"oob-data"};
constexpr std::array<std::string_view, 6> kFakeAddons = {"fake-offset", "md5sig",   "ttl",
                                                         "fake-data",   "fake-sni", "fake-tls-mod"};

// Four push_backs, not an append: a call to the C library's memcpy for four
// bytes, millions of times a run, tripled generation time on musl.
void appendByteText(std::string& out, uint64_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back('x');
  // High half first: byte 167 splits into 10 and 7 and comes out as \xa7, four characters in all.
  out.push_back(kHex[(byte >> 4) & 0xf]);
  out.push_back(kHex[byte & 0xf]);
}

}  // namespace

std::span<const std::string_view> StrategyGenerator::getAddonsForArgument(std::string_view name) {
  // The list order is the order in which generateTokens tries the add-ons. The spans view static
  // arrays, so they stay valid after the call.
  if (name == "oob" || name == "disoob") return kOobAddons;
  if (name == "fake") return kFakeAddons;
  return {};
}

const ArgumentValueConfig* StrategyGenerator::getAddonConfig(std::string_view addon, const ArgumentConfig& entry) {
  using Slot = std::optional<ArgumentValueConfig> ArgumentConfig::*;
  static constexpr std::pair<std::string_view, Slot> kSlots[] = {
      {"oob-data", &ArgumentConfig::oobData},        {"fake-offset", &ArgumentConfig::fakeOffset},
      {"md5sig", &ArgumentConfig::md5sig},           {"ttl", &ArgumentConfig::ttl},
      {"fake-data", &ArgumentConfig::fakeData},      {"fake-sni", &ArgumentConfig::fakeSni},
      {"fake-tls-mod", &ArgumentConfig::fakeTlsMod},
  };
  for (const auto& [name, slot] : kSlots) {
    // The pointer leads into entry and lives no longer than it does. An absent setting gives null
    // just as an unknown name does, so the caller needs one check.
    if (name == addon) return (entry.*slot).has_value() ? &*(entry.*slot) : nullptr;
  }
  return nullptr;
}

// One of random_values when random is on and the list is not empty, else the
// printed value, else "".
std::string StrategyGenerator::chooseValue(const ArgumentValueConfig& entry) {
  if (entry.random && !entry.randomValues.empty())
    return entry.randomValues[random_.uniformBelow(entry.randomValues.size())];
  return valueText(entry.value);
}

std::string StrategyGenerator::generateValue(std::string_view /*name*/, const ArgumentConfig& entry) {
  return chooseValue(entry.own);
}

std::string StrategyGenerator::generateAddon(std::string_view addon, const ArgumentConfig& entry) {
  const ArgumentValueConfig* cfg = getAddonConfig(addon, entry);
  if (cfg == nullptr || cfg->weight <= 0) return {};
  // The weight counts tenths: 3 lets the add-on through for draws below 0.3, and 10 or more passes
  // every time because uniformReal stays below 1.
  if (random_.uniformReal() >= static_cast<double>(cfg->weight) / 10.0) return {};

  std::string token = "--";
  token.append(addon);
  if (addon == "ttl") {
    token.append(" ").append(fmt::format_int(between(cfg->minValue, cfg->maxValue)).str());
  } else if (addon == "fake-data") {
    int64_t length = between(cfg->randomMinLength, cfg->randomMaxLength);
    token.append(" :");
    // Each byte takes four characters, so 16 bytes reserve 64 more. A negative length is clamped
    // because the cast would turn it into a huge size.
    token.reserve(token.size() + 4 * static_cast<std::size_t>(std::max<int64_t>(length, 0)));
    for (int64_t i = 0; i < length; ++i) appendByteText(token, random_.uniformBelow(256));
  } else if (addon == "fake-sni" || addon == "oob-data" || addon == "fake-tls-mod") {
    std::string value = chooseValue(*cfg);
    if (!value.empty()) token.append(" ").append(value);
  }
  // Of the add-on names only fake-offset takes a position; md5sig matches no branch and stays a
  // bare option.
  if (isOffsetArg(addon)) {
    std::string position = getRandomModifier();
    if (!position.empty()) token.append(" ").append(position);
  }
  return token;
}

}  // namespace quorlix::generator
