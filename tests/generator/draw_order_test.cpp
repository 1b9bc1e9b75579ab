// Which draws a line takes, in which order, and how each drawn value lands in
// the text. A scripted source makes every draw visible.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config_builders.hpp"
#include "generator/strategy_generator.hpp"
#include "scripted_random.hpp"

namespace quorlix::generator {
namespace {

using testing::addon;
using testing::minimalConfig;
using testing::modifier;
using testing::ScriptedRandom;
using testing::weighted;
using Draws = std::vector<std::string>;

TEST(DrawOrder, ModifierDrawsOffsetThenRepeatsThenSkips) {
  Config c = minimalConfig();
  c.generator.main.offsetRepeatsSkip = true;
  ModifierConfig hm = modifier(1, -3, 2);  // 6 offsets
  hm.minRepeats = 1, hm.maxRepeats = 7;    // 7 repeats
  hm.minSkips = 0, hm.maxSkips = 2;        // 3 skips
  ScriptedRandom rnd;
  rnd.below = {0, 4, 1};
  auto gen = newStrategyGenerator(c, rnd);
  EXPECT_EQ(gen.generateModifier("hm", hm), "-3:5:1+hm");
  EXPECT_EQ(rnd.draws, (Draws{"below 6", "below 7", "below 3"}));
}

TEST(DrawOrder, WholeLineFollowsPrefixCountDesyncAddonsOptionals) {
  Config c = minimalConfig();
  auto& args = c.generator.arguments;
  c.generator.main.minDesyncsPerLine = 1;
  c.generator.main.maxDesyncsPerLine = 2;
  args["udp-fake"] = weighted(1);
  args["udp-fake"].own.minValue = 2;
  args["udp-fake"].own.maxValue = 4;
  args["fake"] = weighted(3);
  args["fake"].ttl = addon(5);
  args["fake"].ttl->minValue = 1;
  args["fake"].ttl->maxValue = 12;
  args["fake"].fakeOffset = addon(10);
  args["tfo"] = weighted(5);
  args["mod-http"] = weighted(10);
  args["mod-http"].own.random = true;
  args["mod-http"].own.randomValues = {"h", "d,r"};
  c.generator.modifiers.clear();
  c.generator.modifiers["s"] = modifier(2, 0, 4);
  c.generator.modifiers["h"] = modifier(1, 1, 1);

  ScriptedRandom rnd;
  // udp-fake 3; two desyncs. Pass 1: fake (weights split 1, fake 3; r=2), position "s" (the map walks
  // h before s; r=2) at 3; fake-offset in, position "h" 1; ttl in, 9. Pass 2: split (r=0), position
  // "s" (r=1) at 0. tfo left out (0.5 is not below 5/10); mod-http in, value "d,r".
  rnd.below = {1, 1, 2, 2, 3, 0, 0, 8, 0, 1, 0, 1};
  rnd.reals = {0.99, 0.3, 0.5, 0.99};
  auto gen = newStrategyGenerator(c, rnd);
  EXPECT_EQ(gen.generateLine(),
            "--proto udp --udp-fake 3 --auto none --proto tls,http --fake 3+s --fake-offset 1+h --ttl 9 "
            "--split 0+s --mod-http d,r --auto none");
  EXPECT_EQ(rnd.draws, (Draws{"below 3", "below 2",             // udp-fake value, desync count
                              "below 4", "below 3", "below 5",  // fake, its modifier, offset
                              "real", "below 3", "below 1",     // fake-offset in, modifier, offset
                              "real", "below 12",               // ttl in, its value
                              "below 4", "below 3", "below 5",  // split, modifier, offset
                              "real", "real", "below 2"}));     // tfo, mod-http, its value
  EXPECT_TRUE(rnd.below.empty());
  EXPECT_TRUE(rnd.reals.empty());
}

TEST(DrawOrder, FakeDataDrawsLengthThenEachByte) {
  Config c = minimalConfig();
  ArgumentConfig fake = weighted(1);
  fake.fakeData = addon(10);
  fake.fakeData->randomMinLength = 2;
  fake.fakeData->randomMaxLength = 4;
  ScriptedRandom rnd;
  rnd.reals = {0.99};
  rnd.below = {1, 0x16, 0x03, 0xff};
  auto gen = newStrategyGenerator(c, rnd);
  EXPECT_EQ(gen.generateAddon("fake-data", fake), R"(--fake-data :\x16\x03\xff)");
  EXPECT_EQ(rnd.draws, (Draws{"real", "below 3", "below 256", "below 256", "below 256"}));
}

TEST(DrawOrder, AddonWithoutPositiveWeightDrawsNothing) {
  Config c = minimalConfig();
  ArgumentConfig fake = weighted(1);
  fake.ttl = addon(0);
  ScriptedRandom rnd;
  auto gen = newStrategyGenerator(c, rnd);
  EXPECT_EQ(gen.generateAddon("ttl", fake), "");
  EXPECT_EQ(gen.generateAddon("md5sig", fake), "");  // no entry at all
  EXPECT_TRUE(rnd.draws.empty());
}

TEST(DrawOrder, WeightedSelectWalksNamesInOrder) {
  Config c = minimalConfig();
  ScriptedRandom rnd;
  auto gen = newStrategyGenerator(c, rnd);
  const std::array<std::string_view, 3> names = {"a", "b", "c"};
  auto weights = [](std::string_view n) -> int64_t { return n == "a" ? 2 : n == "b" ? 0 : 3; };
  // Sum 5: r 0,1 -> a; r 2..4 -> c; b with weight 0 is never chosen.
  const std::pair<uint64_t, std::string_view> cases[] = {{0, "a"}, {1, "a"}, {2, "c"}, {4, "c"}};
  for (auto [r, want] : cases) {
    rnd.below = {r};
    EXPECT_EQ(gen.weightedRandomSelect(names, weights), want) << r;
  }
  auto belowOne = [](std::string_view n) -> int64_t { return n == "a" ? 1 : n == "b" ? -5 : 0; };
  rnd.draws.clear();
  EXPECT_EQ(gen.weightedRandomSelect(names, belowOne), "");
  EXPECT_TRUE(rnd.draws.empty());
}

}  // namespace
}  // namespace quorlix::generator
