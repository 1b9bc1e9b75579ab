// Generation of 1,000,000 lines with the shipped default configuration, in a
// temporary workspace. Prints wall time, the file's size and the peak memory.
// bench/generate_strategies.sh measures the whole program the same way.
// Usage: generate_strategies_bench [config.json] [lines]
#include "generator/generate_strategies.hpp"

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "workspace/config_reader.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path configPath = argc > 1 ? fs::path(argv[1]) : fs::path(QUORLIX_SOURCE_DIR) / "workspace-template/config.json";
  int lines = argc > 2 ? std::atoi(argv[2]) : 1000000;

  std::ifstream in(configPath);
  std::stringstream text;
  text << in.rdbuf();
  auto config = quorlix::workspace::parseConfig(text.str());
  if (!config) {
    std::fprintf(stderr, "%s: %s\n", configPath.c_str(), config.error().message().c_str());
    return 1;
  }
  config->generator.main.linesToGenerate = lines;

  char pattern[] = "/tmp/qx_generate_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  fs::current_path(pattern);

  auto start = std::chrono::steady_clock::now();
  auto count = quorlix::generator::generateStrategies(*config, "bench.txt", quorlix::Context());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!count) {
    std::fprintf(stderr, "%s\n", count.error().message().c_str());
    return 1;
  }

  auto fileBytes = fs::file_size("strategies/bench.txt");
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("lines drawn %d, unique %zu\n", lines, count->lines);
  std::printf("wall %.3f s, cpu %.3f s user + %.3f s sys\n", seconds,
              usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
              usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
  // Lines are written as they are drawn, so the peak follows the line count
  // (a hash each), not the size of the file.
  std::printf("file %.1f MB, peak RSS %ld kB (%.1f MiB)\n", static_cast<double>(fileBytes) / 1e6, usage.ru_maxrss,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  fs::current_path("/");
  fs::remove_all(pattern);
  return 0;
}
