// The generation mode's file: written whole in a real temporary workspace,
// replaced on a second run, and the error texts when it cannot be.
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "config_builders.hpp"
#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "generator/generate_strategies.hpp"
#include "generator/random_source.hpp"
#include "generator/strategy_generator.hpp"
#include "workspace/config_reader.hpp"

namespace quorlix::generator {
namespace {

namespace fs = std::filesystem;
using testing::minimalConfig;
using testing::modifier;

// Runs each test inside a fresh directory, as the program runs in its workspace.
class InWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qx_generator_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory("strategies");
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static std::vector<std::string> fileLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  Result<std::size_t> generate(const Config& config, std::string_view name, uint64_t seed = 3) {
    std::mt19937_64 engine(seed);
    EngineRandom random(engine);
    Result<Generated> generated = generateStrategies(config, name, Context(), random);
    if (!generated) return fail(generated.error());
    if (generated->interrupted) ADD_FAILURE() << "interrupted without a cancellation";
    return generated->lines;
  }
  static Config templateConfig() {
    auto config = workspace::parseConfig(readFile(fs::path(QUORLIX_SOURCE_DIR) / "workspace-template/config.json"));
    if (!config) ADD_FAILURE() << config.error().message();
    return config.value_or(Config{});
  }
  // Split with an offset of 1..n: exactly n distinct lines can come out.
  static Config distinctLines(int n, int linesToGenerate) {
    Config c = minimalConfig();
    c.generator.modifiers["no_flag"] = modifier(1, 1, n);
    c.generator.main.linesToGenerate = linesToGenerate;
    return c;
  }

  fs::path dir_, previous_;
};

TEST_F(InWorkspace, WritesEachUniqueLineOnceWithLineFeeds) {
  auto count = generate(distinctLines(3, 50), "three.txt");
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 3u);
  std::string text = readFile("strategies/three.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  auto lines = fileLines("strategies/three.txt");
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"--proto tls,http --split 1 --auto none", "--proto tls,http --split 2 --auto none",
                                   "--proto tls,http --split 3 --auto none"}));
  EXPECT_EQ(lines.size(), 3u);
}

// The file must be exactly what keeping the first draw of every line gives:
// nothing repeated, nothing dropped, in the order drawn, across many buffer
// flushes. The small space repeats most lines; the shipped configuration
// draws long lines (random fake data) and repeats some of the short ones.
TEST_F(InWorkspace, FileHoldsTheFirstDrawOfEachLineInOrder) {
  Config shipped = templateConfig();
  shipped.generator.main.linesToGenerate = 20000;
  const std::pair<Config, const char*> cases[] = {
      {distinctLines(1000, 20000), "small space"},
      {shipped, "shipped configuration"},
  };
  for (const auto& [config, label] : cases) {
    auto drawn = generate(config, "out", 11);
    ASSERT_TRUE(drawn) << label << ": " << drawn.error().message();

    std::mt19937_64 referenceEngine(11);
    EngineRandom referenceRandom(referenceEngine);
    auto reference = newStrategyGenerator(config, referenceRandom);
    std::unordered_set<std::string> seen;
    std::string expected;
    for (int32_t i = 0; i < config.generator.main.linesToGenerate; ++i) {
      std::string line = reference.generateLine();
      if (seen.insert(line).second) expected.append(line).push_back('\n');
    }
    EXPECT_EQ(*drawn, seen.size()) << label;
    EXPECT_LT(seen.size(), static_cast<std::size_t>(config.generator.main.linesToGenerate)) << label;
    EXPECT_TRUE(readFile("strategies/out") == expected) << label;
  }
}

// Draws from an engine and cancels a context once it has given `draws`
// numbers: a signal arriving part-way through a line.
class CancellingRandom : public RandomSource {
 public:
  CancellingRandom(std::mt19937_64& engine, const Context& ctx, int draws) : random_(engine), ctx_(ctx), left_(draws) {}
  uint64_t uniformBelow(uint64_t n) override {
    countDown();
    return random_.uniformBelow(n);
  }
  double uniformReal() override {
    countDown();
    return random_.uniformReal();
  }

 private:
  void countDown() {
    if (--left_ == 0) ctx_.cancel();
  }
  EngineRandom random_;
  Context ctx_;
  int left_;
};

// A cancellation stops the drawing between two lines: the file holds whole
// unique lines, as many as reported, and the line being drawn is the last.
TEST_F(InWorkspace, CancellationKeepsTheWholeLinesDrawnSoFar) {
  Config shipped = templateConfig();
  shipped.generator.main.linesToGenerate = 1000000;
  for (int draws : {1, 5000, 200000}) {
    SCOPED_TRACE(draws);
    Context ctx;
    std::mt19937_64 engine(5);
    CancellingRandom random(engine, ctx, draws);
    Result<Generated> generated = generateStrategies(shipped, "cut", ctx, random);
    ASSERT_TRUE(generated) << generated.error().message();
    EXPECT_TRUE(generated->interrupted);
    const std::string text = readFile("strategies/cut");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto lines = fileLines("strategies/cut");
    EXPECT_EQ(lines.size(), generated->lines);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
    for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(" --auto none")) << line;
  }

  Context cancelled;
  cancelled.cancel();
  std::mt19937_64 engine(5);
  EngineRandom random(engine);
  Result<Generated> none = generateStrategies(shipped, "cut", cancelled, random);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->interrupted);
  EXPECT_EQ(none->lines, 0u);
  EXPECT_EQ(readFile("strategies/cut"), "");
}

TEST_F(InWorkspace, SecondRunReplacesTheFile) {
  ASSERT_TRUE(generate(distinctLines(5, 100), "same"));
  EXPECT_EQ(fileLines("strategies/same").size(), 5u);
  auto count = generate(distinctLines(2, 100), "same");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(fileLines("strategies/same").size(), 2u);
}

TEST_F(InWorkspace, CreatesTheStrategiesDirectoryWhenMissing) {
  fs::remove("strategies");
  ASSERT_TRUE(generate(distinctLines(1, 1), "x"));
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status("strategies").permissions() & fs::perms::all, static_cast<fs::perms>(0755 & ~mask));
  EXPECT_EQ(readFile("strategies/x"), "--proto tls,http --split 1 --auto none\n");
}

TEST_F(InWorkspace, RefusedConfigurationsWriteNothing) {
  auto parsed = [](std::string_view generator) {
    auto config = workspace::parseConfig(R"({"generator": )" + std::string(generator) + "}");
    if (!config) ADD_FAILURE() << config.error().message();
    return config.value_or(Config{});
  };
  // The section's draw fault comes before the count of lines.
  const Config noDesync = parsed(R"({"modifiers": {"no_flag": {"weight": 1}}})");
  const Config reversed = parsed(R"({"main": {"min_desyncs_per_line": 1, "lines_to_generate": 10},
      "arguments": {"split": {"weight": 1}}, "modifiers": {"no_flag": {"weight": 1, "min_offset": 9, "max_offset": 3}}})");
  const std::pair<Config, const char*> cases[] = {
      {distinctLines(3, 0), "no_strategies"},
      {noDesync, "no_desync_args"},
      {reversed, "invalid range for modifier no_flag: min_offset 9 > max_offset 3"},
  };
  for (const auto& [config, message] : cases) {
    auto result = generate(config, "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), message);
    EXPECT_FALSE(fs::exists("strategies/out")) << message;
  }
}

TEST_F(InWorkspace, CreateFailuresJoinTheSystemError) {
  auto dotName = generate(distinctLines(1, 1), ".");
  ASSERT_FALSE(dotName);
  EXPECT_EQ(dotName.error().message(), "file_create_failed\nopen strategies/.: is a directory");

  fs::remove("strategies");
  std::ofstream("strategies") << "a file in the way";
  auto blocked = generate(distinctLines(1, 1), "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "file_create_failed\nmkdir strategies: not a directory");
}

// A FIFO would take lines until its buffer fills and then stall the run; a
// device would swallow them. Both are refused before a line is drawn.
TEST_F(InWorkspace, OnlyARegularFileIsWritten) {
  fs::create_symlink("/dev/full", "strategies/full");
  ASSERT_EQ(::mkfifo("strategies/fifo", 0600), 0);
  for (const char* name : {"full", "fifo"}) {
    auto result = generate(distinctLines(3, 10), name);
    ASSERT_FALSE(result) << name;
    EXPECT_TRUE(is(result.error(), ErrNotRegularFile));
    EXPECT_EQ(result.error().message(),
              fmt::format("file_create_failed\nopen strategies/{}: not a regular file", name));
  }
  EXPECT_TRUE(fs::is_fifo("strategies/fifo"));
}

// A file-size limit stops a write part-way through the new list: the list
// it was to replace stays whole, and no temporary file is left beside it.
TEST_F(InWorkspace, FailedWriteLeavesTheOldFileUntouched) {
  fs::create_directories("strategies");
  std::ofstream("strategies/big") << "--split 1\n--split 2\n";
  constexpr rlim_t kLimit = 1536 * 1024;
  pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = generate(distinctLines(1000000, 60000), "big");
    bool expected = !result && result.error().message() == "file_write_failed\nwrite strategies/big: file too large";
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not get the expected write error";

  EXPECT_EQ(readFile("strategies/big"), "--split 1\n--split 2\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("strategies")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"big"});
}

TEST(GenerationSummary, NamesThePathInsideStrategies) {
  EXPECT_EQ(generationSummary(42, "mine.txt"), "Generated 42 unique strategies to strategies/mine.txt\n");
}

}  // namespace
}  // namespace quorlix::generator
