// The search mode's flags: parsed with 0 as a value, refused outside the
// search, checked in the main mode's order and then its own.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/flags.hpp"
#include "cli/validate.hpp"
#include "core/error.hpp"
#include "core/search_options.hpp"
#include "fixtures/support/temp_dir.hpp"

namespace quorlix::cli {
namespace {

namespace fs = std::filesystem;

class SearchModeFlags : public ::testing::Test {
 protected:
  // The names in the flags are looked up relative to the working directory, so each test moves
  // into its own temporary one, with a seed file already under strategies/. The old directory has
  // to be read before the change, as TearDown goes back to it while dir_ still exists.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directories("strategies");
    std::ofstream("strategies/seeds.txt") << "--split 1\n";
  }
  void TearDown() override { fs::current_path(previous_); }

  // A set of flags that passes in the search mode as it stands. The seed file, budget, winners and
  // seed stay unset, so a test can see the defaults or add one value at a time.
  static Flags searchFlags() {
    Flags flags;
    flags.search = "found.txt";
    flags.target = "https://example.com";
    flags.httpMethod = "GET";
    flags.httpVersion = "1.1";
    flags.tlsVersion = "1.3";
    flags.connectionTimeout = 5;
    flags.timeout = 10;
    flags.threads = 4;
    return flags;
  }
  // Gives an empty string when the flags are accepted, so a case that should be refused but is not
  // fails the comparison with its message.
  static std::string refusal(const Flags& flags) {
    const Result<Mode> mode = validateMode(flags);
    return mode ? std::string() : mode.error().message();
  }

  test::TempDir dir_;
  fs::path previous_;
};

// One dash or two, and a value after "=" or as the next argument, are all read. 0x10 is taken as
// hexadecimal, 16, and -3 is the value of --seed although it starts with a dash.
TEST(SearchModeFlagParsing, ZeroIsAValueAndNotNotGiven) {
  std::string out;
  std::string err;
  const ParseOutcome parsed =
      parseFlags({"--search", "f.txt", "--budget=0", "-winners", "0x10", "--seed", "-3"}, out, err);
  ASSERT_FALSE(parsed.exitStatus.has_value()) << err;
  EXPECT_EQ(parsed.flags.search, "f.txt");
  EXPECT_EQ(parsed.flags.budget, 0);
  EXPECT_EQ(parsed.flags.winners, 16);
  EXPECT_EQ(parsed.flags.seed, -3);
  // Both calls share err, so the exact comparison below also needs the first parse to have left
  // nothing in it.
  const ParseOutcome bad = parseFlags({"--budget", "many"}, out, err);
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_EQ(err, "invalid value \"many\" for flag -budget: parse error\n");
}

TEST_F(SearchModeFlags, RefusesWhatDoesNotBelongOrIsOutOfRange) {
  struct Case {
    std::string name;
    std::function<void(Flags&)> change;
    std::string message;
  };
  // The order shows where two faults meet: 37 threads with a budget of 0 gives the message about
  // threads, so the main mode's rules come before the search's own. The name ".." holds no
  // separator, passes that check and is then refused as a directory.
  const std::vector<Case> cases = {
      {"with generation", [](Flags& f) { f.generateStrategies = "g.txt"; },
       "--search cannot be used with --generate-strategies"},
      {"budget in the main mode", [](Flags& f) { f.search.clear(), f.strategiesFile = "seeds.txt", f.budget = 9; },
       "--budget can only be used with --search"},
      {"seed in the generation", [](Flags& f) { f = Flags{}, f.generateStrategies = "g.txt", f.seed = 1; },
       "--seed can only be used with --search"},
      {"winners in the main mode", [](Flags& f) { f.search.clear(), f.winners = 0; },
       "--winners can only be used with --search"},
      {"a main-mode flag missing", [](Flags& f) { f.target.clear(), f.threads = 0; },
       "missing required flags for selected mode: --target, --threads"},
      {"a main-mode rule first", [](Flags& f) { f.threads = 37, f.budget = 0; }, "threads must be between 1 and 36"},
      {"a seed file that is missing", [](Flags& f) { f.strategiesFile = "none.txt"; },
       "strategies file error: file not found"},
      {"budget 0", [](Flags& f) { f.budget = 0; }, "budget must be between 1 and 100000"},
      {"budget too large", [](Flags& f) { f.budget = 100001; }, "budget must be between 1 and 100000"},
      {"winners 0", [](Flags& f) { f.winners = 0; }, "winners must be between 1 and 100000"},
      {"winners negative", [](Flags& f) { f.winners = -1; }, "winners must be between 1 and 100000"},
      {"a path", [](Flags& f) { f.search = "../found.txt"; },
       "search file error: filename cannot contain path separators"},
      {"the seed file", [](Flags& f) { f.strategiesFile = f.search = "seeds.txt"; },
       "search file error: the winners cannot go to the file of seed lines (--strategies-file)"},
      {"a directory", [](Flags& f) { f.search = ".."; }, "search file error: must be a file, not directory"},
  };
  for (const Case& c : cases) {
    Flags flags = searchFlags();
    c.change(flags);
    EXPECT_EQ(refusal(flags), c.message) << c.name;
  }
}

TEST_F(SearchModeFlags, GivesTheSearchWithItsDefaultsAndTheRunOptions) {
  Flags flags = searchFlags();
  Result<Mode> mode = validateMode(flags);
  ASSERT_TRUE(mode.has_value()) << mode.error().message();
  const auto* search = std::get_if<SearchMode>(&*mode);
  ASSERT_NE(search, nullptr);
  // Flags that were not given come out as a budget of 500, 5 winners and no seed.
  EXPECT_EQ(search->search, (SearchOptions{.winnersFile = "found.txt", .budget = 500, .winners = 5, .seed = {}}));
  EXPECT_EQ(search->options.threads, 4);
  EXPECT_TRUE(search->options.strategiesFile.empty());

  flags.strategiesFile = "seeds.txt";
  flags.budget = 100000;
  flags.winners = 1;
  flags.seed = -1;
  mode = validateMode(flags);
  ASSERT_TRUE(mode.has_value()) << mode.error().message();
  // Fetched again because the pointer refers into mode, which has just been assigned.
  search = std::get_if<SearchMode>(&*mode);
  ASSERT_NE(search, nullptr);
  // The budget is at its upper limit and the winners at their lower one, and both are accepted.
  // The seed of -1 comes out as its value modulo 2^32, 0xFFFFFFFF.
  EXPECT_EQ(search->search,
            (SearchOptions{.winnersFile = "found.txt", .budget = 100000, .winners = 1, .seed = 0xFFFFFFFFu}));
  EXPECT_EQ(search->options.strategiesFile, "seeds.txt");
}

}  // namespace
}  // namespace quorlix::cli
