// Whether lines can be drawn from the generator section, decided as
// config.json is read and kept in GeneratorConfig::drawFault.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "workspace/config.hpp"
#include "workspace/config_reader.hpp"

namespace quorlix::workspace {
namespace {

struct Section {
  std::string main = R"("min_desyncs_per_line": 1, "max_desyncs_per_line": 1)";
  std::string arguments = R"("split": {"weight": 1})";
  std::string modifiers = R"("no_flag": {"weight": 1, "min_offset": 1, "max_offset": 1})";
};

// The draw fault of a generator section, "" when lines can be drawn.
std::string drawFault(const Section& section) {
  auto config =
      parseConfig(fmt::format(R"({{"generator": {{"main": {{{}}}, "arguments": {{{}}}, "modifiers": {{{}}}}}}})",
                              section.main, section.arguments, section.modifiers));
  if (!config) return "unreadable: " + config.error().message();
  return config->generator.drawFault.message();
}

TEST(DrawFault, NothingToDrawFrom) {
  EXPECT_EQ(drawFault({}), "");
  // Weights summing below 1 draw lines without a desync option.
  EXPECT_EQ(drawFault({.arguments = R"("split": {"weight": 1}, "fake": {"weight": -5})"}), "");
  EXPECT_EQ(
      drawFault(
          {.arguments =
               R"("split": {"weight": 0}, "tfo": {"weight": 10}, "bogus": {"weight": 5}, "udp-fake": {"weight": 1})"}),
      "no_desync_args");
  EXPECT_EQ(drawFault({.modifiers = R"("s": {"weight": 0}, "h": {"weight": -1})"}), "no_modifiers");
  // The desync check comes first.
  EXPECT_EQ(drawFault({.main = "", .arguments = "", .modifiers = ""}), "no_desync_args");

  // A file without a generator section, or with a null one, has none to draw from.
  for (const char* document : {"{}", R"({"generator": null})"}) {
    auto config = parseConfig(document);
    ASSERT_TRUE(config) << document;
    EXPECT_EQ(config->generator.drawFault.message(), "no_desync_args") << document;
  }
}

TEST(DrawFault, CountsOutOfRangeAndReversedRangesThatCanBeDrawn) {
  auto counts = [](int min, int max) {
    return Section{.main = fmt::format(R"("min_desyncs_per_line": {}, "max_desyncs_per_line": {})", min, max)};
  };
  auto arguments = [](std::string_view more) {
    return Section{.arguments = R"("split": {"weight": 1}, )" + std::string(more)};
  };
  auto modifiers = [](std::string_view main, std::string_view entries) {
    return Section{.main = std::string(main), .modifiers = std::string(entries)};
  };
  static_assert(kMaxDesyncsPerLine == 8191);
  const std::pair<Section, const char*> cases[] = {
      // Desync counts: 0 up to what a readable line can hold, either way round.
      {counts(0, 0), ""},
      {counts(1, kMaxDesyncsPerLine), ""},
      {counts(kMaxDesyncsPerLine, 2), ""},
      {counts(1, 1000000000), "max_desyncs_per_line 1000000000 out of range 0-8191"},
      {counts(1, kMaxDesyncsPerLine + 1), "max_desyncs_per_line 8192 out of range 0-8191"},
      {counts(-1, 3), "min_desyncs_per_line -1 out of range 0-8191"},
      {counts(-2, -5), "min_desyncs_per_line -2 out of range 0-8191"},
      {counts(0, -1), "max_desyncs_per_line -1 out of range 0-8191"},
      {counts(INT32_MAX, 1), "min_desyncs_per_line 2147483647 out of range 0-8191"},
      {arguments(R"("udp-fake": {"weight": 1, "min_value": 9, "max_value": 3})"),
       "invalid range for udp-fake: min_value 9 > max_value 3"},
      {arguments(R"("udp-fake": {"min_value": 9})"), ""},  // weight 0: never drawn
      {modifiers("", R"("no_flag": {"weight": 1}, "s": {"weight": 2, "min_offset": 5, "max_offset": 1})"),
       "invalid range for modifier s: min_offset 5 > max_offset 1"},
      {modifiers("", R"("no_flag": {"weight": 1}, "s": {"weight": 0, "min_offset": 5, "max_offset": 1})"), ""},
      {modifiers(R"("offset_repeats_skip": true)", R"("no_flag": {"weight": 1, "min_repeats": 2})"),
       "invalid range for modifier no_flag: min_repeats 2 > max_repeats 0"},
      {modifiers("", R"("no_flag": {"weight": 1, "min_skips": 2})"), ""},  // skips not drawn
      {modifiers(R"("offset_repeats_skip": true)", R"("no_flag": {"weight": 1, "max_skips": -1})"),
       "invalid range for modifier no_flag: min_skips 0 > max_skips -1"},
      {arguments(R"("fake": {"weight": 1, "ttl": {"weight": 3, "min_value": 9, "max_value": 3}})"),
       "invalid range for ttl: min_value 9 > max_value 3"},
      {arguments(R"("fake": {"weight": 1, "fake-data": {"weight": 3, "random_min_length": 4}})"),
       "invalid range for fake-data: random_min_length 4 > random_max_length 0"},
      {arguments(R"("fake": {"weight": 0, "ttl": {"weight": 3, "min_value": 9}})"), ""},  // fake never drawn
      {arguments(R"("fake": {"weight": 1, "ttl": {"weight": 0, "min_value": 9}})"), ""},  // ttl never drawn
      {arguments(R"("oob": {"weight": 1, "ttl": {"weight": 3, "min_value": 9}})"), ""},   // not an add-on of oob
  };
  for (const auto& [section, message] : cases) {
    EXPECT_EQ(drawFault(section), message) << section.main << " | " << section.arguments << " | " << section.modifiers;
  }
}

}  // namespace
}  // namespace quorlix::workspace
