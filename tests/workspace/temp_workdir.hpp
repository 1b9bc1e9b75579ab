#pragma once
// Runs a test inside a fresh temporary working directory and restores the
// previous one afterwards; the checks under test use relative paths only.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quorlix::workspace::testing {

class TempWorkdir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qx_workspace_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    // Undo anything a test made immutable or append-only so that the tree can be removed.
    std::string cmd = "chattr -R -ia '" + root_.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      // chattr missing or not supported here: nothing was made immutable.
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  static void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;

 private:
  std::filesystem::path previous_;
};

}  // namespace quorlix::workspace::testing
