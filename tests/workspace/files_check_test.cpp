/*
 * Tests the start-up check of a workspace and the emptying of its result files, in a scratch
 * directory reached by relative paths. Most tests build a complete workspace, break one item and
 * compare the error text, so both the wording and the order of the checks are pinned. The check
 * and the emptying are separate steps: checkFiles() must leave old reports alone, and
 * resetResultFiles() empties either the whole set or none. That is why the failure tests keep
 * counting files of size zero.
 */
#include "workspace/files_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "temp_workdir.hpp"
#include "workspace/result_files.hpp"

namespace quorlix::workspace {
namespace {

namespace fs = std::filesystem;

class FilesCheck : public testing::TempWorkdir {
 protected:
  // Every item a start needs, with old content in each result file.
  void makeCompleteWorkspace() {
    // The FIFO test wipes the directory and calls this again in each round, so every step has to
    // work from an empty directory.
    fs::create_directories("byedpi");
    writeFile("byedpi/ciadpi_copy", "#!/bin/sh\n");
    // The mode is set outright because a newly written file normally has no execute bits, and the
    // check refuses such a file.
    fs::permissions("byedpi/ciadpi_copy", fs::perms(0755));
    fs::create_directories("results");
    // The content must not be empty: emptiedResultFiles() recognises a lost report only by a size
    // of zero.
    for (std::string_view name : kResultFileNames) writeFile(fs::path("results") / name, "old report\n");
    fs::create_directories("strategies");
    fs::create_directories("targets");
    writeFile("config.json", R"({"byedpi": {"thread_1_port": 10801}})");
  }

  std::size_t emptiedResultFiles() {
    std::size_t n = 0;
    for (std::string_view name : kResultFileNames) {
      const fs::path path = fs::path("results") / name;
      // The kind is tested first because file_size() throws for a missing path or a directory.
      // Such entries are not counted, so a test that puts a directory or FIFO in place of a result
      // file still expects 0.
      if (fs::is_regular_file(path) && fs::file_size(path) == 0) ++n;
    }
    return n;
  }

  // Makes a path unwritable even for root; false when the file system cannot.
  static bool makeImmutable(const fs::path& path) {
    // Clearing the write bits stops an ordinary user, but root passes permission checks
    // regardless, so root needs the immutable attribute instead.
    if (::geteuid() != 0) {
      fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      return true;
    }
    std::string cmd = "chattr +i '" + path.string() + "' >/dev/null 2>&1";
    // The exit status is 0 only if the attribute was set; on any other status the callers skip
    // their test instead of failing it.
    return std::system(cmd.c_str()) == 0;
  }

  // Gives an empty string for success, so one comparison serves both outcomes; ProxyFile relies on
  // this for its passing case.
  static std::string checkError() {
    auto result = checkFiles();
    return result ? std::string() : result.error().message();
  }
};

TEST_F(FilesCheck, EmptyDirectoryFailsOnByedpiAndChangesNothing) {
  // Everything is missing here, so the message also shows which item is checked first.
  EXPECT_EQ(checkError(), "directory 'byedpi' not found: stat byedpi: no such file or directory");
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(FilesCheck, CompleteWorkspacePassesAndReturnsConfigWithoutEmptyingResults) {
  makeCompleteWorkspace();
  auto config = checkFiles();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->byedpi.threadPorts[0], 10801);
  // The two counts belong on either side of the reset: 0 after the check alone, then the full
  // number of names once resetResultFiles() has run.
  EXPECT_EQ(emptiedResultFiles(), 0u);
  EXPECT_TRUE(fs::is_empty("strategies")) << "the write test must remove its file";
  EXPECT_FALSE(resetResultFiles());
  EXPECT_EQ(emptiedResultFiles(), kResultFileNames.size());
}

// Index 0 holds the zero score alone, and from there index 6 is 51 to 60. Index 10 stops at 99
// because 100 has a file of its own.
TEST_F(FilesCheck, ResultFileNamesAreTheTwelveBucketsInOrder) {
  EXPECT_EQ(kResultFileNames.front(), "results_0.txt");
  EXPECT_EQ(kResultFileNames[6], "results_51_60.txt");
  EXPECT_EQ(kResultFileNames[10], "results_91_99.txt");
  EXPECT_EQ(kResultFileNames.back(), "results_100.txt");
}

// The arrange step is a plain function pointer, so its lambdas cannot capture anything and act on
// the current directory. The name becomes part of the test name and may hold only letters, digits
// and underscores.
struct ProxyCase {
  const char* name;
  void (*arrange)();
  const char* error;  // empty: the check passes
};

class ProxyFile : public FilesCheck, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyFile, IsCheckedForKindReadabilityAndExecuteBits) {
  makeCompleteWorkspace();
  // Runs on a complete workspace, so the fault it plants is the only one the check can meet.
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
                    // One execute bit is enough, whoever it belongs to. Under root the file is
                    // also handed to another owner, so the caller passes without owning it.
                    fs::permissions("byedpi/ciadpi_copy", fs::perms(0100));
                    if (::geteuid() == 0) {
                      ASSERT_EQ(::chown("byedpi/ciadpi_copy", 65534, 65534), 0);
                    }
                  },
                  ""},
        ProxyCase{"Directory",
                  [] {
                    // A new directory normally carries execute bits, so looking at the mode alone
                    // would accept it; the kind has to be tested as well.
                    fs::remove("byedpi/ciadpi_copy");
                    fs::create_directory("byedpi/ciadpi_copy");
                  },
                  "'byedpi/ciadpi_copy' is directory, expected file"},
        ProxyCase{"Missing", [] { fs::remove("byedpi/ciadpi_copy"); },
                  "file 'byedpi/ciadpi_copy' not found: stat byedpi/ciadpi_copy: no such file or directory"},
        ProxyCase{"DanglingSymlink",
                  [] {
                    // The link itself exists but its target does not. The error must still name
                    // the link's path, just as for a missing file.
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

TEST_F(FilesCheck, MissingFirstResultFileFails) {
  makeCompleteWorkspace();
  fs::remove("results/results_0.txt");
  EXPECT_EQ(checkError(), "cannot read 'results/results_0.txt': open results/results_0.txt: no such file or directory");
  EXPECT_EQ(emptiedResultFiles(), 0u);
}

// The broken file has index 6, so six good files come before it. A check that emptied files as it
// went along would leave a count of 6 here, not 0.
TEST_F(FilesCheck, UnwritableSeventhResultFileFailsAndNoFileIsEmptied) {
  makeCompleteWorkspace();
  // A directory opens for reading but never for writing, whoever runs the test.
  fs::remove("results/results_51_60.txt");
  fs::create_directory("results/results_51_60.txt");
  EXPECT_EQ(checkError(),
            "cannot write to 'results/results_51_60.txt': open results/results_51_60.txt: is a directory");
  EXPECT_EQ(emptiedResultFiles(), 0u);
}

TEST_F(FilesCheck, ReadOnlyResultFileIsRefusedForWriting) {
  makeCompleteWorkspace();
  if (!makeImmutable("results/results_51_60.txt")) GTEST_SKIP() << "cannot make a file read-only for this user here";
  auto error = checkError();
  // Only the start is compared because the system's reason differs: an ordinary user lacks
  // permission, while root is refused by the immutable attribute.
  EXPECT_TRUE(error.starts_with("cannot write to 'results/results_51_60.txt': open results/results_51_60.txt: "))
      << error;
  EXPECT_EQ(emptiedResultFiles(), 0u);
}

TEST_F(FilesCheck, UnwritableStrategiesDirectoryFailsAndLeavesNoTempFile) {
  makeCompleteWorkspace();
  if (!makeImmutable("strategies")) GTEST_SKIP() << "cannot make a directory read-only for this user here";
  auto error = checkError();
  // The middle of the temporary file's name and the system's reason are left open, so the message
  // is matched in two pieces.
  EXPECT_TRUE(error.starts_with("cannot write to 'strategies': open strategies/write_test_")) << error;
  EXPECT_TRUE(error.find(".tmp: ") != std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty("strategies"));
}

TEST_F(FilesCheck, MissingTargetsIsFoundOnlyAfterResultsAndStrategies) {
  makeCompleteWorkspace();
  fs::remove("targets");
  EXPECT_EQ(checkError(), "directory 'targets' not found: stat targets: no such file or directory");
  EXPECT_EQ(emptiedResultFiles(), 0u);
  EXPECT_TRUE(fs::is_empty("strategies"));
}

TEST_F(FilesCheck, MissingConfigIsReportedLast) {
  makeCompleteWorkspace();
  fs::remove("config.json");
  auto result = checkFiles();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "config_open_failed: open config.json: no such file or directory");
  EXPECT_EQ(emptiedResultFiles(), 0u);
}

TEST_F(FilesCheck, SingleChecksNameTheSystemOperation) {
  EXPECT_EQ(verifyExecutable("absent").message(), "stat absent: no such file or directory");
  EXPECT_EQ(resetFileContents("absent").message(),
            "cannot clear file 'absent': truncate absent: no such file or directory");
  // The first 40 characters end just after "absent/wr", inside the fixed part of the temporary
  // file's name.
  EXPECT_EQ(testDirectoryWritable("absent").message().substr(0, 40), "cannot write to 'absent': open absent/wr");
  // The open must not create the file: with a create flag this call would succeed and leave an
  // empty file behind.
  EXPECT_EQ(verifyFileWritable("absent").message(), "cannot write to 'absent': open absent: no such file or directory");
}

TEST_F(FilesCheck, WriteChecksLeaveContentAndResetEmpties) {
  writeFile("file.txt", "content");
  EXPECT_FALSE(verifyFileReadWritable("file.txt"));
  EXPECT_EQ(readFile("file.txt"), "content");
  EXPECT_FALSE(resetFileContents("file.txt"));
  EXPECT_EQ(fs::file_size("file.txt"), 0u);
}

// Runs the check on another thread. Should an open or a read wait on the FIFO,
// the test opens the FIFO's other ends itself to set it free, and fails.
std::string checkErrorBesideFifo(const std::string& fifo, const std::function<Error()>& check) {
  // The async policy forces a real thread. A deferred task would not start until get(), and the
  // time limit below would mean nothing.
  auto pending = std::async(std::launch::async, check);
  if (pending.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    ADD_FAILURE() << "the check is stuck on " << fifo;
    // The reader has to come first: a non-blocking open for writing fails on a FIFO that has no
    // reader, while one for reading succeeds at once.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Both ends stay open until the check has returned; closing them earlier could leave it
    // waiting again.
    pending.wait();
    if (writer >= 0) ::close(writer);
    if (reader >= 0) ::close(reader);
  }
  return pending.get().message();
}

// A FIFO, a socket or a device in place of a workspace file is refused at
// once, with the same words whichever file it is, and nothing is emptied.
TEST_F(FilesCheck, FifoInPlaceOfAnyFileIsRefusedWithoutWaiting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"byedpi/ciadpi_copy", "cannot read 'byedpi/ciadpi_copy': open byedpi/ciadpi_copy: not a regular file"},
      {"results/results_0.txt", "cannot read 'results/results_0.txt': open results/results_0.txt: not a regular file"},
      {"results/results_100.txt",
       "cannot read 'results/results_100.txt': open results/results_100.txt: not a regular file"},
      {"config.json", "config_open_failed: open config.json: not a regular file"},
  };
  for (const auto& [fifo, message] : cases) {
    SCOPED_TRACE(fifo);
    makeCompleteWorkspace();
    fs::remove(fifo);
    // The mode includes execute bits so that the proxy's FIFO is refused for its kind and not for
    // a missing permission.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);
    EXPECT_EQ(checkErrorBesideFifo(fifo, [] { return checkFiles().error(); }), message);
    EXPECT_EQ(emptiedResultFiles(), 0u);
    // Clears the FIFO before the next round, where writing to a leftover one would block for want
    // of a reader.
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  }
}

TEST_F(FilesCheck, DeviceInPlaceOfAResultFileIsRefused) {
  makeCompleteWorkspace();
  fs::remove("results/results_21_30.txt");
  // This device opens for reading and writing without any fault, so only a look at the file kind
  // can refuse it.
  fs::create_symlink("/dev/null", "results/results_21_30.txt");
  EXPECT_EQ(checkError(),
            "cannot read 'results/results_21_30.txt': open results/results_21_30.txt: not a regular file");
}

// The emptying comes long after the check; whatever changed in between, a
// file that cannot be emptied stops it before any report is lost.
TEST_F(FilesCheck, EmptyingThatCannotFinishLeavesEveryFileAsItWas) {
  makeCompleteWorkspace();
  ASSERT_TRUE(checkFiles());
  fs::remove("results/results_61_70.txt");
  ASSERT_EQ(::mkfifo("results/results_61_70.txt", 0600), 0);
  EXPECT_EQ(checkErrorBesideFifo("results/results_61_70.txt", [] { return resetResultFiles(); }),
            "cannot clear file 'results/results_61_70.txt': open results/results_61_70.txt: not a regular file");
  EXPECT_EQ(emptiedResultFiles(), 0u);
  // Puts a regular file back, or the second checkFiles() below would fail on the FIFO before the
  // append-only case is reached.
  fs::remove("results/results_61_70.txt");
  writeFile("results/results_61_70.txt", "old report\n");

  // Append-only: it passes the append check, but cannot be truncated.
  std::string cmd = "chattr +a results/results_100.txt >/dev/null 2>&1";
  if (::geteuid() != 0 || std::system(cmd.c_str()) != 0) GTEST_SKIP() << "append-only files need root and ext4";
  ASSERT_TRUE(checkFiles());
  // This is the last name in the list, so emptying the files one by one would already have lost
  // all the earlier reports when it is refused.
  const std::string error = resetResultFiles().message();
  EXPECT_EQ(error,
            "cannot clear file 'results/results_100.txt': open results/results_100.txt: operation not permitted");
  EXPECT_EQ(emptiedResultFiles(), 0u);
  EXPECT_EQ(readFile("results/results_0.txt"), "old report\n");
}

}  // namespace
}  // namespace quorlix::workspace
