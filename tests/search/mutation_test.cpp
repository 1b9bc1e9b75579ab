// The search's mutations: every child is a line the proxy accepts, within the
// stated bounds, and each kind of change shows up.
#include "search/mutation.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/strategy_refusal.hpp"
#include "generator/random_source.hpp"
#include "search/first_round.hpp"
#include "search/position.hpp"
#include "search/strategy_line.hpp"
#include "workspace/config.hpp"
#include "workspace/config_reader.hpp"

namespace quorlix::search {
namespace {

workspace::Config shippedConfig() {
  std::ifstream file(QUORLIX_SOURCE_DIR "/workspace-template/config.json");
  std::stringstream text;
  text << file.rdbuf();
  auto config = workspace::parseConfig(text.str());
  EXPECT_TRUE(config.has_value());
  return config ? *config : workspace::Config{};
}

// What a child must be: canonical, accepted by the proxy's option parser as
// the search reads it, every position within the search's bounds.
void expectSoundChild(const std::string& parent, const std::string& child) {
  EXPECT_EQ(canonicalLine(child), child) << parent;
  EXPECT_NE(child, canonicalLine(parent));
  EXPECT_FALSE(engine::strategyRefusal(child).has_value()) << child;
  for (const LineOption& option : parseLine(child)) {
    ASSERT_TRUE(option.known) << child;
    if (!takesPosition(option.name)) continue;
    ASSERT_TRUE(option.value.has_value()) << child;
    const std::optional<Position> position = Position::parse(*option.value);
    ASSERT_TRUE(position.has_value()) << child;
    EXPECT_GE(position->offset, kMinOffset) << child;
    EXPECT_LE(position->offset, kMaxOffset) << child;
    EXPECT_LE(position->repeats, kMaxRepeats) << child;
    EXPECT_LE(position->skip, kMaxSkip) << child;
    EXPECT_GE(position->skip, 0) << child;
  }
}

TEST(Mutation, EveryChildIsALineTheProxyAcceptsWithinTheBounds) {
  const MutationChoices choices = mutationChoices(shippedConfig());
  std::mt19937_64 engine(1);
  generator::EngineRandom random(engine);
  const std::vector<std::string> parents = {
      "--split 1",
      "--split 62+s",
      "--disorder -7+h",
      "--fake 3+s --ttl 1",
      "--fake 3+se --ttl 255 --md5sig --fake-sni ya.ru",
      "--oob 2:16:16+h",
      "--proto tls,http --disoob 1+sm --oob-data x --auto none",
      "--tlsrec 1+s --split 2:3:1+s --disorder 9",
  };
  for (const std::string& parent : parents) {
    for (int draw = 0; draw < 300; ++draw) {
      // Children of children too: bounds hold however far a line wanders.
      std::string line = parent;
      for (int generation = 0; generation < 4; ++generation) {
        const std::optional<std::string> child = mutateLine(line, choices, random);
        if (!child) continue;
        expectSoundChild(line, *child);
        line = *child;
      }
    }
  }
}

TEST(Mutation, EachKindOfChangeShowsUp) {
  const MutationChoices choices = mutationChoices(shippedConfig());
  std::mt19937_64 engine(2);
  generator::EngineRandom random(engine);
  std::set<std::string> children;
  for (int draw = 0; draw < 3000; ++draw) {
    if (auto child = mutateLine("--fake 5+s --oob 9+s --oob-data a", choices, random)) children.insert(*child);
  }
  const std::vector<std::string> expected = {
      "--fake 6+s --oob 9+s --oob-data a",                   // an offset moved
      "--fake 5+h --oob 9+s --oob-data a",                   // another anchor
      "--split 5+s --oob 9+s --oob-data a",                  // another kind
      "--oob 9+s --oob-data a",                              // a desync removed
      "--fake 5:2:1+s --oob 9+s --oob-data a",               // a ladder made
      "--fake 5+s --ttl 9 --oob 9+s --oob-data a",           // the fake's TTL, from the proxy's 8
      "--fake 5+s --md5sig --oob 9+s --oob-data a",          // MD5 signatures on
      "--fake 5+s --fake-sni ya.ru --oob 9+s --oob-data a",  // another fake server name
      "--fake 5+s --oob 9+s --oob-data b",                   // another out-of-band byte
  };
  for (const std::string& line : expected) EXPECT_TRUE(children.contains(line)) << line;
  // A desync added after one of the two.
  bool added = false;
  for (const std::string& child : children) added = added || parseLine(child).size() == 4;
  EXPECT_TRUE(added);
}

TEST(FirstRound, SpreadsOneCutOverTheWeighedKindsAndAnchors) {
  workspace::Config config = shippedConfig();
  const std::vector<std::string> lines = spreadLines(config);
  // Six kinds by the eight modifiers with a weight (nm and ne have none).
  EXPECT_EQ(lines.size(), 6u * 8u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "--split 2+s"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "--tlsrec 1+he"), lines.end());
  config.generator.arguments["oob"].own.weight = 0;
  EXPECT_EQ(spreadLines(config).size(), 5u * 8u);
}

}  // namespace
}  // namespace quorlix::search
