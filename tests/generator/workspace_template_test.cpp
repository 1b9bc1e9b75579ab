// The shipped default workspace: complete once the proxy is added, and every
// line its generator section can produce is one the real proxy accepts.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "generator/random_source.hpp"
#include "generator/strategy_generator.hpp"
#include "proxy_syntax.hpp"
#include "workspace/config_reader.hpp"
#include "workspace/files_check.hpp"
#include "workspace/result_files.hpp"

namespace quorlix::generator {
namespace {

namespace fs = std::filesystem;
using testing::proxyLineProblem;

// The tests read the template in the source tree itself, so a test that has to write works on a
// copy.
const fs::path kTemplate = fs::path(QUORLIX_SOURCE_DIR) / "workspace-template";

// A file that cannot be opened gives an empty string and no error, so callers must notice missing
// content themselves.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ASSERT macros cannot be used in a function that returns a value, so a parse error is recorded as
// a failure and the caller goes on with a default Config.
Config templateConfig() {
  auto config = workspace::parseConfig(readFile(kTemplate / "config.json"));
  if (!config) ADD_FAILURE() << config.error().message();
  return config.value_or(Config{});
}

// An empty result means that the line is accepted; otherwise the text names the first problem. In
// "--split 1+se --ttl 0" the valid first option does not hide the second. --tfo takes no argument,
// so the 1 after it is reported as a stray word.
TEST(ProxySyntax, ValidatorTellsAcceptedFromRefusedLines) {
  EXPECT_EQ(
      proxyLineProblem("--proto udp --udp-fake 2 --auto none --proto tls,http --split 3+s --disorder -1 "
                       "--fake 2:5:1+hm --ttl 8 --fake-data :\\x16\\x03 --fake-sni ya.ru --fake-tls-mod rand,orig "
                       "--md5sig --tfo --drop-sack --mod-http h,d --auto none"),
      "");
  const std::pair<const char*, const char*> refused[] = {
      {"--bogus", "unrecognized option '--bogus'"},
      {"--split", "option '--split' requires an argument"},
      {"--split 1+x", "invalid value: --split 1+x"},
      {"--split 1+se --ttl 0", "invalid value: --ttl 0"},
      {"--ttl 256", "invalid value: --ttl 256"},
      {"--oob-data ab", "invalid value: --oob-data ab"},
      {"--mod-http h,,d", "invalid value: --mod-http h,,d"},
      {"--fake-data :", "invalid value: --fake-data :"},
      {"--auto always", "invalid value: --auto always"},
      {"--tfo 1", "unrecognized option '1'"},
  };
  for (auto [line, problem] : refused) EXPECT_EQ(proxyLineProblem(line), problem) << line;
}

TEST(WorkspaceTemplate, EveryGeneratedLineIsAcceptedByTheProxy) {
  Config config = templateConfig();
  std::mt19937_64 engine(2024);
  EngineRandom random(engine);
  // A section with a draw fault must stop the test here, before a generator is built from it.
  ASSERT_FALSE(config.generator.drawFault) << config.generator.drawFault.message();
  auto gen = newStrategyGenerator(config, random);

  // Enough lines that every option and modifier of the section turns up.
  std::map<std::string, int> optionsSeen;
  for (int i = 0; i < 20000; ++i) {
    std::string line = gen.generateLine();
    ASSERT_EQ(proxyLineProblem(line), "") << line;
    std::istringstream in(line);
    // Offsets such as -1 start with a single dash and are not counted as options.
    for (std::string t; in >> t;)
      if (t.starts_with("--")) ++optionsSeen[t];
  }
  // This list is kept by hand: without it an option that is never drawn would pass unnoticed, and
  // a new option in the template has to be added here.
  for (const char* option : {"--split", "--disorder", "--oob", "--disoob", "--tlsrec", "--fake", "--fake-offset",
                             "--md5sig", "--ttl", "--fake-data", "--fake-sni", "--fake-tls-mod", "--oob-data", "--tfo",
                             "--drop-sack", "--mod-http", "--udp-fake"})
    EXPECT_GT(optionsSeen[option], 0) << option;
}

TEST(WorkspaceTemplate, PortsAreOneContiguousBlockOfHighPorts) {
  Config config = templateConfig();
  const auto& ports = config.byedpi.threadPorts;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i], ports[0] + static_cast<int32_t>(i)) << "thread_" << i + 1 << "_port";
  }
  // As the ports follow one another, checking the two ends bounds them all: above the privileged
  // ports and up to the highest port number.
  EXPECT_GE(ports.front(), 1024);
  EXPECT_LE(ports.back(), 65535);
}

TEST(WorkspaceTemplate, TargetsAreHttpsUrls) {
  std::istringstream in(readFile(kTemplate / "targets" / "default.txt"));
  int urls = 0;
  // The counter goes up for every line, good or bad, and a blank line fails the prefix check.
  for (std::string line; std::getline(in, line); ++urls) EXPECT_TRUE(line.starts_with("https://")) << line;
  EXPECT_GE(urls, 3);
}

// A copy of the template with a proxy file added passes the program's own
// start-up checks, config.json included, and the result files stay empty.
TEST(WorkspaceTemplate, IsACompleteWorkspaceOnceTheProxyIsAdded) {
  EXPECT_FALSE(fs::exists(kTemplate / "byedpi" / "ciadpi_copy"));
  // mkdtemp overwrites the six X characters in place, so pattern holds the real directory name
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "qx_template_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  fs::path work = pattern;
  fs::copy(kTemplate, work, fs::copy_options::recursive);
  std::ofstream(work / "byedpi" / "ciadpi_copy") << "#!/bin/sh\n";
  // A file made by ofstream has no execute permission; this sets it for the owner.
  fs::permissions(work / "byedpi" / "ciadpi_copy", fs::perms::owner_all);

  // checkFiles takes no path and works from the current directory. The old directory is restored
  // before the checks, so a failure cannot leave later tests in a directory that is about to be
  // removed.
  fs::path previous = fs::current_path();
  fs::current_path(work);
  auto config = workspace::checkFiles();
  fs::current_path(previous);

  EXPECT_TRUE(config) << config.error().message();
  for (std::string_view name : workspace::kResultFileNames)
    EXPECT_EQ(fs::file_size(kTemplate / "results" / name), 0u) << name;
  fs::remove_all(work);
}

}  // namespace
}  // namespace quorlix::generator
