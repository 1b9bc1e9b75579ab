/*
 * Checks the validation of the flags against real files, directories, FIFOs and a socket, and
 * compares the exact wording of each refusal. Every test works in a temporary directory, as the
 * folders "targets" and "strategies" are found relative to the current one. The tests start from
 * validFlags or generationOnly, change some values and pass them to validateFlags, mostly through
 * validationError, which turns acceptance into an empty error. The main-mode tests use a fixture
 * that fills both folders first, while the generation tests start with an empty directory to see
 * what validation itself creates.
 */
#include "cli/validate.hpp"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/flags.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"

namespace quorlix::cli {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh, empty working directory and restores the
// previous one afterwards.
class TempWorkingDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before anything can fail, because TearDown runs even after a failed assertion in SetUp
    // and needs a directory to return to.
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "quorlix-validate-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and pattern
    // holds the real name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process steps out first, so that its working directory is never one that has been
    // deleted.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // Makes missing parent folders on the way. A bare name such as "targets" has no parent and skips
  // that step, which lets a test put a regular file where a folder is expected. The stream is a
  // temporary, so it is closed and the content written by the end of its statement.
  static void writeFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  fs::path previous_;
  fs::path dir_;
};

// Valid main-mode flags; each case changes some of them.
Flags validFlags() {
  Flags flags;
  flags.target = "https://example.com";
  flags.httpMethod = "GET";
  flags.httpVersion = "1.1";
  flags.tlsVersion = "1.3";
  flags.connectionTimeout = 5;
  flags.timeout = 10;
  flags.threads = 4;
  // This file exists only in the tree that ValidateMainMode builds. A test on the bare fixture
  // that uses these flags must expect a fault that is found before the strategies file is looked
  // up.
  flags.strategiesFile = "list.txt";
  return flags;
}

// Reduces the result to its error. Accepted flags give an empty Error, whose message is "", and
// that is what a RuleCase without a message is compared with.
Error validationError(const Flags& flags) {
  Result<RunOptions> options = validateFlags(flags);
  return options ? Error{} : options.error();
}

// Leaves all other flags unset. With an empty name nothing at all is given, and validation then
// takes the main mode and lists its missing flags.
Flags generationOnly(std::string name) {
  Flags flags;
  flags.generateStrategies = std::move(name);
  return flags;
}

// One row of the table: change edits a fresh copy of the valid flags, and message is the full text
// expected from validation.
struct RuleCase {
  std::string name;
  std::function<void(Flags&)> change;
  std::string message;  // empty: valid
};

// Adds to the temporary directory one entry for each kind of file the rules tell apart: filled,
// empty, folder, link loop, socket and FIFO.
class ValidateMainMode : public TempWorkingDirectory {
 protected:
  void SetUp() override {
    // Must come first, because the paths below are relative and would otherwise be made in the
    // directory the tests were started from.
    TempWorkingDirectory::SetUp();
    writeFile("targets/list.txt", "https://a.example\n\nhttps://b.example\n");
    writeFile("targets/empty.txt", "");
    fs::create_directories("targets/sub");
    // The link points to its own name inside targets, so following it never ends and stat fails
    // with an error other than a missing file.
    fs::create_symlink("loop", "targets/loop");
    makeSocket("targets/sock");
    writeFile("strategies/list.txt", "--split 1\n");
    writeFile("strategies/empty.txt", "");
    ASSERT_EQ(::mkfifo("targets/fifo", 0600), 0);
    ASSERT_EQ(::mkfifo("strategies/fifo", 0600), 0);
  }
  void TearDown() override {
    // The value -1 means that no socket was opened. Closing the descriptor does not remove the
    // socket's file, which goes with the directory in the base class.
    if (socket_ >= 0) ::close(socket_);
    TempWorkingDirectory::TearDown();
  }
  // A socket file: it has a status but cannot be opened, even by root.
  void makeSocket(const std::string& path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator. The structure starts zeroed and at most its size less one is
    // copied, so the path still ends in a null byte. The short relative path also fits the small
    // fixed array, which a long temporary path might not.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding is what creates the file, so the socket need not listen.
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  int socket_ = -1;
};

// Validation stops at the first fault, and some rows set several to fix the order. The method
// "put" with 99 threads and a missing strategies file reports the method, and a timeout of -1 with
// the target "a/b" reports the timeout. Moving a rule can therefore change which message the user
// sees even if each rule stays the same.
TEST_F(ValidateMainMode, AppliesTheRulesInOrder) {
  const std::string targetNotURL = "target must be http(s) URL or filename in 'targets' folder";
  // Missing flags are listed together, the texts before the numbers, while other faults are
  // reported one at a time. A timeout of -1 counts as given, so it fails the range rule and not
  // the missing-flag rule. Methods are shown in upper case, even beyond ASCII (C3 A9 becomes C3
  // 89), but a TLS piece is shown as typed. Version 3 with "1.2+1.2" leaves no usable pair, while
  // adding AUTO, or HTTP 1.1 beside 3, leaves at least one.
  const std::vector<RuleCase> cases = {
      {"all valid", [](Flags&) {}, ""},
      {"nothing given", [](Flags& v) { v = generationOnly(""); },
       "missing required flags for selected mode: --target, --http-method, --http-version, --tls-version, "
       "--strategies-file, --connection-timeout, --timeout, --threads"},
      {"only the target given", [](Flags& v) { v = generationOnly(""), v.target = "https://example.com"; },
       "missing required flags for selected mode: --http-method, --http-version, --tls-version, "
       "--strategies-file, --connection-timeout, --timeout, --threads"},
      {"negative numbers count as given", [](Flags& v) { v.connectionTimeout = -1; },
       "connection timeout must be greater than 0"},
      {"negative overall timeout", [](Flags& v) { v.timeout = -3; }, "overall timeout must be greater than 0"},
      {"timeout below connection timeout", [](Flags& v) { v.connectionTimeout = 10, v.timeout = 5; },
       "overall timeout must be >= connection timeout"},
      {"equal timeouts", [](Flags& v) { v.connectionTimeout = 10, v.timeout = 10; }, ""},
      {"capital scheme", [](Flags& v) { v.target = "HTTPS://EXAMPLE.COM/x"; }, ""},
      {"scheme alone", [](Flags& v) { v.target = "http://"; }, targetNotURL + ": invalid URL format"},
      {"bad port", [](Flags& v) { v.target = "http://a:b"; },
       targetNotURL + ": parse \"http://a:b\": invalid port \":b\" after host"},
      {"port out of range", [](Flags& v) { v.target = "https://localhost:99999/"; },
       targetNotURL + ": port \"99999\" out of range 1-65535"},
      {"blank in the path", [](Flags& v) { v.target = "https://x/a b"; },
       targetNotURL + ": blank in URL \"https://x/a b\""},
      {"other scheme is a file name with a path", [](Flags& v) { v.target = "ftp://x"; },
       "targets file error: filename cannot contain path separators"},
      {"targets file", [](Flags& v) { v.target = "list.txt"; }, ""},
      {"empty targets file", [](Flags& v) { v.target = "empty.txt"; }, ""},
      {"missing targets file", [](Flags& v) { v.target = "none.txt"; }, "targets file error: file not found"},
      {"targets entry is a directory", [](Flags& v) { v.target = "sub"; },
       "targets file error: must be a file, not directory"},
      {"targets entry cannot be examined", [](Flags& v) { v.target = "loop"; },
       "targets file error: stat targets/loop: too many levels of symbolic links"},
      {"targets entry is a socket", [](Flags& v) { v.target = "sock"; },
       "targets file error: open targets/sock: not a regular file"},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"targets entry is a FIFO", [](Flags& v) { v.target = "fifo"; },
       "targets file error: open targets/fifo: not a regular file"},
      {"strategies entry is a FIFO", [](Flags& v) { v.strategiesFile = "fifo"; },
       "strategies file error: open strategies/fifo: not a regular file"},
      {"methods in any case", [](Flags& v) { v.httpMethod = "get+head+Options+POST"; }, ""},
      {"empty method piece", [](Flags& v) { v.httpMethod = "get+"; }, "invalid HTTP method: ''"},
      {"method shown in upper case", [](Flags& v) { v.httpMethod = "GET+put"; }, "invalid HTTP method: 'PUT'"},
      {"method upper-cased beyond ASCII", [](Flags& v) { v.httpMethod = "g\xc3\xa9t"; },
       "invalid HTTP method: 'G\xc3\x89T'"},
      {"bad HTTP version", [](Flags& v) { v.httpVersion = "2+1.0"; }, "invalid HTTP version: '1.0'"},
      {"HTTP version 2.0", [](Flags& v) { v.httpVersion = "2.0"; }, "invalid HTTP version: '2.0'"},
      {"TLS 1.4", [](Flags& v) { v.tlsVersion = "1.4"; }, "invalid TLS version: '1.4'"},
      {"TLS versions in any case", [](Flags& v) { v.tlsVersion = "Auto+aUtO+1.2"; }, ""},
      {"TLS piece shown as written", [](Flags& v) { v.tlsVersion = "auto+tls1"; }, "invalid TLS version: 'tls1'"},
      {"negative threads", [](Flags& v) { v.threads = -1; }, "threads must be between 1 and 36"},
      {"36 threads", [](Flags& v) { v.threads = 36; }, ""},
      {"37 threads", [](Flags& v) { v.threads = 37; }, "threads must be between 1 and 36"},
      {"skip-all with another skip flag",
       [](Flags& v) { v.certificates.skipCertificateCheck = true, v.certificates.skipExpiredCertificate = true; },
       "--skip-certificate-check cannot be used with other skip flags"},
      {"skip-all alone", [](Flags& v) { v.certificates.skipCertificateCheck = true; }, ""},
      {"the three finer skip flags together",
       [](Flags& v) {
         // The chained assignment sets all three finer flags, which may be combined with each
         // other; only the flag that skips every check excludes them.
         v.certificates.skipCertificateDomainCheck = v.certificates.skipSelfSignedCertificate =
             v.certificates.skipExpiredCertificate = true;
       },
       ""},
      {"strategies file with a path", [](Flags& v) { v.strategiesFile = "../list.txt"; },
       "strategies file error: filename cannot contain path separators"},
      {"missing strategies file", [](Flags& v) { v.strategiesFile = "none.txt"; },
       "strategies file error: file not found"},
      {"strategies file named dot", [](Flags& v) { v.strategiesFile = "."; },
       "strategies file error: must be a file, not directory"},
      {"empty strategies file", [](Flags& v) { v.strategiesFile = "empty.txt"; }, ""},
      {"HTTP/3 with TLS 1.2 only", [](Flags& v) { v.httpVersion = "3", v.tlsVersion = "1.2+1.2"; },
       "no valid HTTP/TLS version combinations: HTTP/3 requires TLS 1.3 or AUTO"},
      {"HTTP/3 with one usable TLS version", [](Flags& v) { v.httpVersion = "3", v.tlsVersion = "1.2+AUTO"; }, ""},
      {"TLS 1.2 with another HTTP version", [](Flags& v) { v.httpVersion = "1.1+3", v.tlsVersion = "1.2"; }, ""},
      {"first fault in rule order wins",
       [](Flags& v) { v.httpMethod = "put", v.threads = 99, v.strategiesFile = "none.txt"; },
       "invalid HTTP method: 'PUT'"},
      {"timeouts are judged before the target", [](Flags& v) { v.timeout = -1, v.target = "a/b"; },
       "overall timeout must be greater than 0"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that one row's change cannot reach the next.
    Flags values = validFlags();
    c.change(values);
    const Error err = validationError(values);
    EXPECT_EQ(err.message(), c.message);
  }
}

TEST_F(ValidateMainMode, GivesTheValuesTyped) {
  Flags flags = validFlags();
  flags.target = "list.txt";
  flags.httpMethod = "get+Post+GET";
  flags.httpVersion = "3+1.1";
  flags.tlsVersion = "auto+1.2+Auto";
  flags.connectionTimeout = 3;
  // Hexadecimal 10 is 16, which is expected below as 16 seconds.
  flags.timeout = 0x10;
  flags.threads = 36;
  flags.certificates.skipSelfSignedCertificate = true;
  flags.certificates.skipExpiredCertificate = true;
  const Result<RunOptions> options = validateFlags(flags);
  ASSERT_TRUE(options.has_value()) << options.error().message();
  // Order and repeats are kept: every piece is a probe.
  const RunOptions expected{
      .target = "list.txt",
      .httpMethods = {HTTPMethod::Get, HTTPMethod::Post, HTTPMethod::Get},
      .httpVersions = {HTTPVersion::HTTP3, HTTPVersion::HTTP11},
      .tlsVersions = {TLSVersion::Auto, TLSVersion::TLS12, TLSVersion::Auto},
      .threads = 36,
      .strategiesFile = "list.txt",
      .probe = {.timeout = std::chrono::seconds(16),
                .connectionTimeout = std::chrono::seconds(3),
                .certificates = {.skipSelfSignedCertificate = true, .skipExpiredCertificate = true}},
  };
  // Compares the whole structure, so fields not named in expected, such as the other two skip
  // flags, must still hold their defaults.
  EXPECT_EQ(*options, expected);
  // The dashboard's lines: the given text in capitals, as before the values were typed.
  EXPECT_EQ(joinedNames(options->httpMethods), "GET+POST+GET");
  EXPECT_EQ(joinedNames(options->httpVersions), "3+1.1");
  EXPECT_EQ(joinedNames(options->tlsVersions), "AUTO+1.2+AUTO");
}

TEST_F(TempWorkingDirectory, CountsNonBlankLinesOfAFile) {
  // Three lines count: "a", "b" with its carriage return, and "c", which has no newline after it.
  // The line of a space and a tab and the empty line are left out.
  writeFile("strategies/s.txt", "a\n \t\n\nb\r\nc");
  const auto lines = countFileLines("strategies", "s.txt", "strategies file error");
  ASSERT_TRUE(lines.has_value()) << lines.error().message();
  EXPECT_EQ(*lines, 3u);
}

TEST_F(TempWorkingDirectory, StatFailureOtherThanMissingIsReported) {
  // With a regular file in the folder's place, stat on targets/x fails with ENOTDIR. That is not
  // the same as a missing file, so the message gives the operation, path and reason in place of
  // "file not found".
  writeFile("targets", "not a directory");
  Flags values = validFlags();
  values.target = "x";
  EXPECT_EQ(validationError(values).message(), "targets file error: stat targets/x: not a directory");
}

using GenerationMode = TempWorkingDirectory;

// Each change adds a single flag to a valid generation request. A connection timeout of -1 is
// refused here too, because a negative number counts as given.
TEST_F(GenerationMode, AllowsNoOtherFlag) {
  const std::vector<std::function<void(Flags&)>> others = {
      [](Flags& v) { v.threads = 4; },
      [](Flags& v) { v.connectionTimeout = -1; },
      [](Flags& v) { v.target = "x"; },
      [](Flags& v) { v.strategiesFile = "s.txt"; },
      [](Flags& v) { v.certificates.skipExpiredCertificate = true; },
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(i);
    Flags values = generationOnly("out.txt");
    others[i](values);
    const Error err = validationError(values);
    EXPECT_EQ(err.message(), "--generate-strategies must be used alone");
  }
  EXPECT_FALSE(fs::exists("strategies")) << "nothing is created when the flags are refused";
}

TEST_F(GenerationMode, CreatesTheStrategiesDirectory) {
  // The process's umask cuts the mode of a new directory, so it is fixed for the call to make the
  // expected 0755 independent of the user's setting. It is put back at once, since it applies to
  // the whole process.
  const mode_t previous = ::umask(022);
  const Error err = validationError(generationOnly("out.txt"));
  ::umask(previous);
  EXPECT_FALSE(err) << err.message();
  struct stat status{};
  ASSERT_EQ(::stat("strategies", &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // The mask drops the file type bits from st_mode and keeps the permissions together with the
  // set-id and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_FALSE(validationError(generationOnly("again.txt"))) << "an existing directory is fine";
}

// The name is judged only after the directory has been made, so a refused name still leaves
// "strategies" behind. The names "." and ".." hold no separator and are accepted in this mode,
// unlike "." as a strategies file in the main mode.
TEST_F(GenerationMode, RefusesNamesWithAPathAfterMakingTheDirectory) {
  for (const std::string name : {"/", "sub/out.txt", "/abs"}) {
    SCOPED_TRACE(name);
    const Error err = validationError(generationOnly(name));
    EXPECT_EQ(err.message(), "strategies directory error: filename cannot contain path separators");
  }
  EXPECT_TRUE(fs::is_directory("strategies"));
  EXPECT_FALSE(validationError(generationOnly(".")));
  EXPECT_FALSE(validationError(generationOnly("..")));
}

// A regular file already has the name. The expected reason is "not a directory", which describes
// what is in the way, and not the "file exists" that mkdir itself gives for a taken name.
TEST_F(GenerationMode, ReportsADirectoryThatCannotBeMade) {
  writeFile("strategies", "a file in the way");
  const Error err = validationError(generationOnly("out.txt"));
  EXPECT_EQ(err.message(), "strategies directory error: mkdir strategies: not a directory");
}

}  // namespace
}  // namespace quorlix::cli
