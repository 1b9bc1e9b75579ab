/*
 * Looks for the first reason why a generator section could not yield a line, and returns an empty
 * Error if there is none. The two counts come first, then the need for a weighted desync argument
 * and a weighted modifier, then the ranges. Weight is the gate: an entry at 0 or below counts as
 * absent, so its ranges are not examined. The section is only read, and the caller decides what
 * the fault means.
 */
#include "workspace/generator_check.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

namespace {

Error invalidRange(std::string_view entry, std::string_view minKey, int32_t min, std::string_view maxKey, int32_t max) {
  return Error::plain(fmt::format("invalid range for {}: {} {} > {} {}", entry, minKey, min, maxKey, max));
}

Error checkDesyncCount(std::string_view key, int32_t count) {
  if (count >= 0 && count <= kMaxDesyncsPerLine) return {};
  return Error::plain(fmt::format("{} {} out of range 0-{}", key, count, kMaxDesyncsPerLine));
}

// The argument when lines draw it (a weight above 0), else nullptr.
const ArgumentConfig* drawnArgument(const GeneratorConfig& generator, std::string_view name) {
  // The pointer handed back refers into generator.arguments, so it is good only while that entry
  // stays in place.
  const auto it = generator.arguments.find(std::string(name));
  return it != generator.arguments.end() && it->second.own.weight > 0 ? &it->second : nullptr;
}

// An add-on that is drawn: present with a weight above 0.
bool drawn(const std::optional<ArgumentValueConfig>& addOn) { return addOn && addOn->weight > 0; }

}  // namespace

Error drawFaultOf(const GeneratorConfig& generator) {
  if (Error err = checkDesyncCount("min_desyncs_per_line", generator.main.minDesyncsPerLine)) return err;
  if (Error err = checkDesyncCount("max_desyncs_per_line", generator.main.maxDesyncsPerLine)) return err;
  if (std::ranges::none_of(kDesyncArgs, [&](std::string_view name) { return drawnArgument(generator, name); })) {
    return Error::plain("no_desync_args");
  }
  // none_of also holds for an empty map, so a section without modifiers gets the same error as one
  // whose weights are all 0.
  if (std::ranges::none_of(generator.modifiers, [](const auto& entry) { return entry.second.weight > 0; })) {
    return Error::plain("no_modifiers");
  }

  // A range whose maximum lies below its minimum has nothing to draw from;
  // refuse it up front, but only where a line can actually draw.
  if (const ArgumentConfig* udp = drawnArgument(generator, "udp-fake"); udp && udp->own.maxValue < udp->own.minValue) {
    return invalidRange("udp-fake", "min_value", udp->own.minValue, "max_value", udp->own.maxValue);
  }
  for (const auto& [name, mod] : generator.modifiers) {
    if (mod.weight <= 0) continue;
    const std::string entry = "modifier " + name;
    // Equal ends are accepted: 3 to 3 draws the single value 3, while 3 to 2 is refused.
    if (mod.maxOffset < mod.minOffset) {
      return invalidRange(entry, "min_offset", mod.minOffset, "max_offset", mod.maxOffset);
    }
    // Repeats and skips count only with this switch on. With it off, min_repeats 5 and max_repeats
    // 2 pass, but the offsets above have already been checked.
    if (!generator.main.offsetRepeatsSkip) continue;
    if (mod.maxRepeats < mod.minRepeats) {
      return invalidRange(entry, "min_repeats", mod.minRepeats, "max_repeats", mod.maxRepeats);
    }
    if (mod.maxSkips < mod.minSkips) return invalidRange(entry, "min_skips", mod.minSkips, "max_skips", mod.maxSkips);
  }
  // Of the add-ons only those of "fake" draw from ranges.
  if (const ArgumentConfig* fake = drawnArgument(generator, "fake")) {
    // drawn must come first, because it also tests that the optional holds a value before it is
    // dereferenced.
    if (drawn(fake->ttl) && fake->ttl->maxValue < fake->ttl->minValue) {
      return invalidRange("ttl", "min_value", fake->ttl->minValue, "max_value", fake->ttl->maxValue);
    }
    if (drawn(fake->fakeData) && fake->fakeData->randomMaxLength < fake->fakeData->randomMinLength) {
      return invalidRange("fake-data", "random_min_length", fake->fakeData->randomMinLength, "random_max_length",
                          fake->fakeData->randomMaxLength);
    }
  }
  return {};
}

}  // namespace quorlix::workspace
