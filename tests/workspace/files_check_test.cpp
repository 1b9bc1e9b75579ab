#include "workspace/files_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_workdir.hpp"
#include "workspace/config_reader.hpp"

namespace quorlix::workspace {
namespace {

namespace fs = std::filesystem;

class FilesCheck : public testing::TempWorkdir {
 protected:
  // Every item a start needs, with old content in each result file.
  void makeCompleteWorkspace() {
    fs::create_directories("byedpi");
    writeFile("byedpi/ciadpi_copy", "#!/bin/sh\n");
    fs::permissions("byedpi/ciadpi_copy", fs::perms(0755));
    fs::create_directories("results");
    for (std::string_view name : resultFileNames) writeFile(fs::path("results") / name, "old report\n");
    fs::create_directories("strategies");
    fs::create_directories("targets");
    writeFile("config.json", R"({"byedpi": {"thread_1_port": 10801}})");
  }

  std::size_t emptiedResultFiles() {
    std::size_t n = 0;
    for (std::string_view name : resultFileNames) {
      const fs::path path = fs::path("results") / name;
      if (fs::is_regular_file(path) && fs::file_size(path) == 0) ++n;
    }
    return n;
  }

  // Makes a path unwritable even for root; false when the file system cannot.
  static bool makeImmutable(const fs::path& path) {
    if (::geteuid() != 0) {
      fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      return true;
    }
    std::string cmd = "chattr +i '" + path.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  static std::string checkError() {
    auto result = CheckFiles();
    return result ? std::string() : result.error().message();
  }
};

TEST_F(FilesCheck, EmptyDirectoryFailsOnByedpiAndChangesNothing) {
  EXPECT_EQ(checkError(), "directory 'byedpi' not found: stat byedpi: no such file or directory");
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(FilesCheck, CompleteWorkspacePassesEmptiesResultsAndReturnsConfig) {
  makeCompleteWorkspace();
  auto config = CheckFiles();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Byedpi.ThreadPorts[0], 10801);
  EXPECT_EQ(emptiedResultFiles(), resultFileNames.size());
  EXPECT_TRUE(fs::is_empty("strategies")) << "the write test must remove its file";
}

TEST_F(FilesCheck, ResultFileNamesAreTheTwelveBucketsInOrder) {
  EXPECT_EQ(resultFileNames.front(), "results_0.txt");
  EXPECT_EQ(resultFileNames[6], "results_51_60.txt");
  EXPECT_EQ(resultFileNames[10], "results_91_99.txt");
  EXPECT_EQ(resultFileNames.back(), "results_100.txt");
}

struct ProxyCase {
  const char* name;
  void (*arrange)();
  const char* error;  // empty: the check passes
};

class ProxyFile : public FilesCheck, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyFile, IsCheckedForKindReadabilityAndExecuteBits) {
  makeCompleteWorkspace();
  GetParam().arrange();
  EXPECT_EQ(checkError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFile,
    ::testing::Values(
        ProxyCase{"NoExecuteBits", [] { fs::permissions("byedpi/ciadpi_copy", fs::perms(0644)); },
                  "'byedpi/ciadpi_copy' no execute permission"},
        ProxyCase{"OwnerExecuteOnlyOtherOwner",
                  [] {
                    fs::permissions("byedpi/ciadpi_copy", fs::perms(0100));
                    if (::geteuid() == 0) {
                      ASSERT_EQ(::chown("byedpi/ciadpi_copy", 65534, 65534), 0);
                    }
                  },
                  ""},
        ProxyCase{"Directory",
                  [] {
                    fs::remove("byedpi/ciadpi_copy");
                    fs::create_directory("byedpi/ciadpi_copy");
                  },
                  "'byedpi/ciadpi_copy' is directory, expected file"},
        ProxyCase{"Missing", [] { fs::remove("byedpi/ciadpi_copy"); },
                  "file 'byedpi/ciadpi_copy' not found: stat byedpi/ciadpi_copy: no such file or directory"},
        ProxyCase{"DanglingSymlink",
                  [] {
                    fs::remove("byedpi/ciadpi_copy");
                    fs::create_symlink("nowhere", "byedpi/ciadpi_copy");
                  },
                  "file 'byedpi/ciadpi_copy' not found: stat byedpi/ciadpi_copy: no such file or directory"},
        ProxyCase{"ByedpiIsAFile",
                  [] {
                    fs::remove_all("byedpi");
                    std::ofstream("byedpi") << "x";
                  },
                  "'byedpi' is not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesCheck, MissingFirstResultFileFailsBeforeAnyFileIsEmptied) {
  makeCompleteWorkspace();
  fs::remove("results/results_0.txt");
  EXPECT_EQ(checkError(),
            "cannot read 'results/results_0.txt': open results/results_0.txt: no such file or directory");
  EXPECT_EQ(emptiedResultFiles(), 0u);
}

TEST_F(FilesCheck, UnwritableSeventhResultFileFailsAfterTheFirstSixAreEmptied) {
  makeCompleteWorkspace();
  // A directory opens for reading but never for writing, whoever runs the test.
  fs::remove("results/results_51_60.txt");
  fs::create_directory("results/results_51_60.txt");
  EXPECT_EQ(checkError(),
            "cannot write to 'results/results_51_60.txt': open results/results_51_60.txt: is a directory");
  for (std::size_t i = 0; i < resultFileNames.size(); ++i) {
    if (i == 6) continue;
    const auto size = fs::file_size(fs::path("results") / resultFileNames[i]);
    EXPECT_EQ(size == 0, i < 6) << resultFileNames[i];
  }
}

TEST_F(FilesCheck, ReadOnlyResultFileIsRefusedForWriting) {
  makeCompleteWorkspace();
  if (!makeImmutable("results/results_51_60.txt")) GTEST_SKIP() << "cannot make a file read-only for this user here";
  auto error = checkError();
  EXPECT_TRUE(error.starts_with("cannot write to 'results/results_51_60.txt': open results/results_51_60.txt: "))
      << error;
  EXPECT_EQ(emptiedResultFiles(), 6u);
}

TEST_F(FilesCheck, UnwritableStrategiesDirectoryFailsAndLeavesNoTempFile) {
  makeCompleteWorkspace();
  if (!makeImmutable("strategies")) GTEST_SKIP() << "cannot make a directory read-only for this user here";
  auto error = checkError();
  EXPECT_TRUE(error.starts_with("cannot write to 'strategies': open strategies/write_test_")) << error;
  EXPECT_TRUE(error.find(".tmp: ") != std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty("strategies"));
}

TEST_F(FilesCheck, MissingTargetsIsFoundOnlyAfterResultsAndStrategies) {
  makeCompleteWorkspace();
  fs::remove("targets");
  EXPECT_EQ(checkError(), "directory 'targets' not found: stat targets: no such file or directory");
  EXPECT_EQ(emptiedResultFiles(), resultFileNames.size());
  EXPECT_TRUE(fs::is_empty("strategies"));
}

TEST_F(FilesCheck, MissingConfigIsReportedLast) {
  makeCompleteWorkspace();
  fs::remove("config.json");
  auto result = CheckFiles();
  ASSERT_FALSE(result);
  EXPECT_TRUE(is(result.error(), ErrConfigOpenFailed));
  EXPECT_EQ(result.error().message(), "config_open_failed: open config.json: no such file or directory");
  EXPECT_EQ(emptiedResultFiles(), resultFileNames.size());
}

TEST_F(FilesCheck, SingleChecksNameTheSystemOperation) {
  EXPECT_EQ(verifyExecutable("absent").message(), "stat absent: no such file or directory");
  EXPECT_EQ(resetFileContents("absent").message(),
            "cannot clear file 'absent': truncate absent: no such file or directory");
  EXPECT_EQ(testDirectoryWritable("absent").message().substr(0, 40), "cannot write to 'absent': open absent/wr");
  EXPECT_EQ(verifyFileWritable("absent").message(),
            "cannot write to 'absent': open absent: no such file or directory");
}

TEST_F(FilesCheck, WriteChecksLeaveContentAndResetEmpties) {
  writeFile("file.txt", "content");
  EXPECT_FALSE(verifyFileReadWritable("file.txt"));
  EXPECT_EQ(readFile("file.txt"), "content");
  EXPECT_FALSE(resetFileContents("file.txt"));
  EXPECT_EQ(fs::file_size("file.txt"), 0u);
}

TEST_F(FilesCheck, FifoInPlaceOfResultFileDoesNotStallTheCheck) {
  fs::create_directory("results");
  ASSERT_EQ(::mkfifo("results/results_0.txt", 0600), 0);
  // Opening a FIFO for writing with no reader must fail at once, not wait.
  auto error = verifyFileReadWritable("results/results_0.txt").message();
  EXPECT_EQ(error, "cannot write to 'results/results_0.txt': open results/results_0.txt: no such device or address");
}

}  // namespace
}  // namespace quorlix::workspace
