// Line composition with a seeded engine: the cases that decide what a line
// can hold, checked over many draws.
#include "generator/strategy_generator.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config_builders.hpp"
#include "generator/random_source.hpp"

namespace quorlix::generator {
namespace {

using testing::addon;
using testing::minimalConfig;
using testing::modifier;
using testing::weighted;

// Splitting on whitespace gives fixed positions to index: in "--proto tls,http --split 1 --auto
// none" token 3 is the offset.
std::vector<std::string> splitTokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// Tests share no generator state: lines() builds a new engine on each call, so its output depends
// on the configuration, the count and the seed alone.
class SeededGenerator : public ::testing::Test {
 protected:
  // The generator draws through random, which draws from engine, so both are declared first and
  // outlive it. A second call with the same seed starts again from the first draw.
  std::vector<std::string> lines(const Config& config, int count, uint64_t seed = 7) {
    std::mt19937_64 engine(seed);
    EngineRandom random(engine);
    auto gen = newStrategyGenerator(config, random);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(gen.generateLine());
    return out;
  }
  // The option names of a line's desync tokens, in order.
  static std::vector<std::string> desyncNames(const std::string& line) {
    // Whole tokens are compared with "--" plus the name, so --fake-sni is not counted as another
    // fake. A name drawn twice is listed twice, which lets callers use the size as the desync
    // count.
    std::vector<std::string> names;
    for (const auto& t : splitTokens(line))
      for (std::string_view d : kDesyncArgs)
        if (t == "--" + std::string(d)) names.push_back(t.substr(2));
    return names;
  }
};

TEST_F(SeededGenerator, SameSeedSameLinesOtherSeedOtherLines) {
  // Several desyncs per line and 201 possible offsets make it practically impossible for two seeds
  // to agree on all 50 lines by chance.
  Config c = minimalConfig();
  c.generator.main.maxDesyncsPerLine = 4;
  c.generator.arguments["disorder"] = weighted(2);
  c.generator.modifiers["no_flag"] = modifier(1, -100, 100);
  EXPECT_EQ(lines(c, 50, 1), lines(c, 50, 1));
  EXPECT_NE(lines(c, 50, 1), lines(c, 50, 2));
}

TEST_F(SeededGenerator, DesyncCountFixedWhenMinNotBelowMax) {
  Config c = minimalConfig();
  c.generator.arguments["disorder"] = weighted(1);
  // The pair {3, 1} has its minimum above its maximum and must still give three desyncs, not one;
  // {0, 0} must give none.
  const std::pair<int, int> ranges[] = {{2, 2}, {3, 1}, {0, 0}};
  for (auto [min, max] : ranges) {
    c.generator.main.minDesyncsPerLine = min;
    c.generator.main.maxDesyncsPerLine = max;
    for (const auto& line : lines(c, 100)) ASSERT_EQ(desyncNames(line).size(), static_cast<std::size_t>(min)) << line;
  }
}

TEST_F(SeededGenerator, DesyncCountDrawnBetweenBounds) {
  Config c = minimalConfig();
  c.generator.main.minDesyncsPerLine = 1;
  c.generator.main.maxDesyncsPerLine = 3;
  std::map<std::size_t, int> seen;
  // With 600 lines a count that can be drawn is practically certain to turn up. The size check
  // below also rules out counts outside the range, such as 0 or 4.
  for (const auto& line : lines(c, 600)) ++seen[desyncNames(line).size()];
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen.contains(1) && seen.contains(2) && seen.contains(3));
}

TEST_F(SeededGenerator, OnlyWeightedDesyncIsDrawn) {
  Config c = minimalConfig();
  c.generator.main.maxDesyncsPerLine = 5;
  // A zero and a negative weight both mean that the name is not drawn, so split has to fill every
  // slot.
  c.generator.arguments["fake"] = weighted(0);
  c.generator.arguments["oob"] = weighted(-3);
  for (const auto& line : lines(c, 200))
    for (const auto& name : desyncNames(line)) ASSERT_EQ(name, "split") << line;
}

TEST_F(SeededGenerator, DesyncWeightsSummingBelowOneGiveBareLines) {
  // The two weights set here add up to 1 - 5 = -4. Nothing is drawn then, even though split has a
  // positive weight of its own, and the line keeps just its fixed start and end.
  Config c = minimalConfig();
  c.generator.arguments["split"] = weighted(1);
  c.generator.arguments["fake"] = weighted(-5);
  for (const auto& line : lines(c, 50)) ASSERT_EQ(line, "--proto tls,http --auto none");
}

TEST_F(SeededGenerator, ModifierTexts) {
  struct Case {
    const char* name;
    bool repeatsSkips;
    const char* position;
  };
  // The repeats and skips go between the offset and the flag, as in 1:0:0+s. A modifier called
  // no_flag or q can be drawn too, but it adds no + suffix, so just the offset is left.
  const Case cases[] = {
      {"s", false, "1+s"}, {"s", true, "1:0:0+s"}, {"no_flag", false, "1"},
      {"q", false, "1"},   {"q", true, "1:0:0"},   {"hm", false, "1+hm"},
  };
  for (const auto& tc : cases) {
    Config c = minimalConfig();
    c.generator.main.offsetRepeatsSkip = tc.repeatsSkips;
    // The modifier under test has to be the sole candidate, and its range of 1 to 1 fixes the
    // offset, so the whole line can be compared.
    c.generator.modifiers.clear();
    c.generator.modifiers[tc.name] = modifier(1, 1, 1);
    for (const auto& line : lines(c, 5))
      EXPECT_EQ(line, std::string("--proto tls,http --split ") + tc.position + " --auto none") << tc.name;
  }
}

TEST_F(SeededGenerator, NegativeAndFullWidthOffsets) {
  Config c = minimalConfig();
  c.generator.modifiers["no_flag"] = modifier(1, -1, -1);
  EXPECT_EQ(lines(c, 1).front(), "--proto tls,http --split -1 --auto none");
  // The whole int32 span is one range of 2^32 values.
  c.generator.modifiers["no_flag"] = modifier(1, INT32_MIN, INT32_MAX);
  bool negative = false, positive = false;
  for (const auto& line : lines(c, 50)) {
    // Token 3 is the bare offset, as no_flag adds no suffix. Parsing it into a type wider than
    // int32 lets the two bounds below catch a value that has left the range.
    long long v = std::stoll(splitTokens(line).at(3));
    ASSERT_GE(v, INT32_MIN);
    ASSERT_LE(v, INT32_MAX);
    (v < 0 ? negative : positive) = true;
  }
  EXPECT_TRUE(negative && positive);
}

TEST_F(SeededGenerator, UdpFakePrefixOnEveryLine) {
  Config c = minimalConfig();
  // Weight 1 is enough to put the prefix on all lines, unlike the optional arguments, where the
  // weight sets how often they appear. Equal minimum and maximum fix the value at 5.
  c.generator.arguments["udp-fake"] = weighted(1);
  c.generator.arguments["udp-fake"].own.minValue = 5;
  c.generator.arguments["udp-fake"].own.maxValue = 5;
  for (const auto& line : lines(c, 20))
    ASSERT_EQ(line, "--proto udp --udp-fake 5 --auto none --proto tls,http --split 1 --auto none");
  c.generator.arguments["udp-fake"].own.weight = 0;
  EXPECT_EQ(lines(c, 1).front(), "--proto tls,http --split 1 --auto none");
}

TEST_F(SeededGenerator, OptionalArgumentsByWeightInFixedOrder) {
  Config c = minimalConfig();
  // Weights of optional arguments work out of ten: 10 is on every line, 0 on none and 5 on about
  // half. mod-http is configured before drop-sack but printed after it, so the order does not come
  // from the configuration.
  c.generator.arguments["mod-http"] = weighted(10);
  c.generator.arguments["mod-http"].own.value = "h,d";
  c.generator.arguments["drop-sack"] = weighted(10);
  c.generator.arguments["tfo"] = weighted(0);
  for (const auto& line : lines(c, 50))
    ASSERT_EQ(line, "--proto tls,http --split 1 --drop-sack --mod-http h,d --auto none");

  c.generator.arguments["tfo"] = weighted(5);
  int withTfo = 0;
  for (const auto& line : lines(c, 1000)) withTfo += line.find(" --tfo ") != std::string::npos;
  // For 1000 lines at one half the standard deviation is about 16, so a tolerance of 80 is about
  // five of them.
  EXPECT_NEAR(withTfo, 500, 80);
}

TEST_F(SeededGenerator, FakeAddonsIncludedByWeight) {
  Config c = minimalConfig();
  c.generator.arguments.erase("split");
  // This reference points into c, so the changes made through it further down reach the next call
  // of lines().
  ArgumentConfig& fake = c.generator.arguments["fake"] = weighted(1);
  fake.ttl = addon(10);
  fake.ttl->minValue = 3;
  fake.ttl->maxValue = 3;
  fake.md5sig = addon(10);
  fake.fakeSni = addon(10);  // neither values nor value: bare option
  fake.fakeData = addon(10);
  fake.fakeData->randomMinLength = 2;
  fake.fakeData->randomMaxLength = 2;
  // ttl is set before md5sig but printed after it: the order follows the table of addons. The
  // length range of 2 to 2 gives exactly two \xNN groups.
  const std::regex want(R"(--proto tls,http --fake 1 --md5sig --ttl 3 --fake-data :(\\x[0-9a-f]{2}){2} )"
                        R"(--fake-sni --auto none)");
  for (const auto& line : lines(c, 50)) ASSERT_TRUE(std::regex_match(line, want)) << line;

  // A length of zero still prints the option, with a bare colon as its data. Weights of 0 and -1
  // both drop their addon.
  fake.fakeData->randomMinLength = 0;
  fake.fakeData->randomMaxLength = 0;
  fake.ttl->weight = 0;
  fake.fakeSni->weight = -1;
  for (const auto& line : lines(c, 5)) ASSERT_EQ(line, "--proto tls,http --fake 1 --md5sig --fake-data : --auto none");
}

TEST_F(SeededGenerator, ConfiguredValueChoice) {
  Config c = minimalConfig();
  c.generator.arguments.erase("split");
  ArgumentConfig& oob = c.generator.arguments["oob"] = weighted(1);
  oob.oobData = addon(10);
  // While random is on and the list has entries, value is ignored: a "z" would show up as a third
  // key in seen.
  oob.oobData->random = true;
  oob.oobData->randomValues = {"a", "b"};
  oob.oobData->value = "z";
  std::map<std::string, int> seen;
  for (const auto& line : lines(c, 1000)) ++seen[splitTokens(line).at(5)];
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen["a"], 500, 80);
  EXPECT_NEAR(seen["b"], 500, 80);

  oob.oobData->random = false;
  for (const auto& line : lines(c, 20)) ASSERT_EQ(line, "--proto tls,http --oob 1 --oob-data z --auto none");
  // With random on but an empty list the choice falls back to value, here a number, which prints
  // as 1e+06.
  oob.oobData->random = true;
  oob.oobData->randomValues.clear();
  oob.oobData->value = 1e6;
  EXPECT_EQ(lines(c, 1).front(), "--proto tls,http --oob 1 --oob-data 1e+06 --auto none");
}

TEST_F(SeededGenerator, AddonEntriesBelongToTheirOwnArgument) {
  Config c = minimalConfig();
  c.generator.arguments.erase("split");
  c.generator.arguments["oob"] = weighted(1);
  c.generator.arguments["disoob"] = weighted(1);
  // Both arguments accept oob-data, but just the disoob entry sets it. An oob line that carried
  // the data would have taken it from the wrong entry.
  c.generator.arguments["disoob"].oobData = addon(10);
  c.generator.arguments["disoob"].oobData->value = "d";
  int oob = 0, disoob = 0;
  for (const auto& line : lines(c, 200)) {
    if (line == "--proto tls,http --oob 1 --auto none")
      ++oob;
    else if (line == "--proto tls,http --disoob 1 --oob-data d --auto none")
      ++disoob;
    else
      ADD_FAILURE() << line;
  }
  EXPECT_GT(oob, 0);
  EXPECT_GT(disoob, 0);
}

TEST_F(SeededGenerator, DesyncFrequenciesFollowWeights) {
  // Distinct weights so that a walk that is off by one, skips a name or
  // favours the first would move some share by more than the tolerance.
  Config c = minimalConfig();
  // The weights add up to 20, hence the division below: split should get 0.05 of the draws and
  // fake 0.5.
  const std::map<std::string, int> weights = {{"split", 1},  {"disorder", 2}, {"oob", 3},
                                              {"disoob", 4}, {"tlsrec", 0},   {"fake", 10}};
  for (const auto& [name, w] : weights) c.generator.arguments[name] = weighted(w);
  std::mt19937_64 engine(12345);
  EngineRandom random(engine);
  auto gen = newStrategyGenerator(c, random);
  // at() throws for a name without a weight here, so a name added to kDesyncArgs needs an entry in
  // this map as well.
  auto weightOf = [&](std::string_view n) -> int64_t { return weights.at(std::string(n)); };
  constexpr int kDraws = 200000;
  std::map<std::string, int> counts;
  for (int i = 0; i < kDraws; ++i) ++counts[std::string(gen.weightedRandomSelect(kDesyncArgs, weightOf))];
  // The tolerance below would let up to 1000 of the 200000 draws through, so the zero weight gets
  // an exact check.
  EXPECT_EQ(counts["tlsrec"], 0);
  for (const auto& [name, w] : weights)
    EXPECT_NEAR(static_cast<double>(counts[name]) / kDraws, w / 20.0, 0.005) << name;
}

TEST_F(SeededGenerator, ModifierFrequenciesFollowWeights) {
  Config c = minimalConfig();
  c.generator.modifiers.clear();
  // The weights add up to 10, and the offset range of 0 to 0 gives each modifier one fixed text to
  // count, such as 0+h.
  const std::map<std::string, int> weights = {{"h", 1}, {"n", 0}, {"s", 3}, {"sm", 6}};
  for (const auto& [name, w] : weights) c.generator.modifiers[name] = modifier(w, 0, 0);
  std::mt19937_64 engine(99);
  EngineRandom random(engine);
  auto gen = newStrategyGenerator(c, random);
  constexpr int kDraws = 100000;
  std::map<std::string, int> counts;
  for (int i = 0; i < kDraws; ++i) ++counts[gen.getRandomModifier()];
  EXPECT_NEAR(counts["0+h"] / double(kDraws), 0.1, 0.006);
  EXPECT_NEAR(counts["0+s"] / double(kDraws), 0.3, 0.006);
  EXPECT_NEAR(counts["0+sm"] / double(kDraws), 0.6, 0.006);
  EXPECT_EQ(counts["0+n"], 0);
}

TEST(Addons, TablesOfArgumentsAndEntries) {
  using G = StrategyGenerator;
  auto names = [](std::string_view arg) {
    auto span = G::getAddonsForArgument(arg);
    return std::vector<std::string>(span.begin(), span.end());
  };
  // The comparison includes the order, which is also the order of the addons on a generated line.
  EXPECT_EQ(names("fake"),
            (std::vector<std::string>{"fake-offset", "md5sig", "ttl", "fake-data", "fake-sni", "fake-tls-mod"}));
  EXPECT_EQ(names("oob"), std::vector<std::string>{"oob-data"});
  EXPECT_EQ(names("disoob"), std::vector<std::string>{"oob-data"});
  EXPECT_TRUE(names("split").empty() && names("disorder").empty() && names("tlsrec").empty());

  ArgumentConfig entry;
  entry.fakeTlsMod = addon(4);
  entry.oobData = addon(2);
  // Addresses are compared: the result points into entry itself, so it is valid no longer than
  // entry is. An addon that is not set and a name that is no addon both give null.
  EXPECT_EQ(G::getAddonConfig("fake-tls-mod", entry), &*entry.fakeTlsMod);
  EXPECT_EQ(G::getAddonConfig("oob-data", entry), &*entry.oobData);
  EXPECT_EQ(G::getAddonConfig("ttl", entry), nullptr);
  EXPECT_EQ(G::getAddonConfig("split", entry), nullptr);
}

}  // namespace
}  // namespace quorlix::generator
