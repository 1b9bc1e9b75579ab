#include "cli/validate.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace quorlix::cli {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh, empty working directory and restores the
// previous one afterwards.
class TempWorkingDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "quorlix-validate-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void writeFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  fs::path previous_;
  fs::path dir_;
};

// The thirteen values in the order validateFlags takes them.
struct Values {
  std::string generateStrategies;
  std::string target = "https://example.com";
  std::string httpMethod = "GET";
  std::string httpVersion = "1.1";
  std::string tlsVersion = "1.3";
  std::int32_t connectionTimeout = 5;
  std::int32_t timeout = 10;
  std::int32_t threads = 4;
  bool skipCertificateDomainCheck = false;
  bool skipSelfSignedCertificate = false;
  bool skipExpiredCertificate = false;
  bool skipCertificateCheck = false;
  std::string strategiesFile = "list.txt";

  Error validate() const {
    return validateFlags(generateStrategies, target, httpMethod, httpVersion, tlsVersion, connectionTimeout, timeout,
                         threads, skipCertificateDomainCheck, skipSelfSignedCertificate, skipExpiredCertificate,
                         skipCertificateCheck, strategiesFile);
  }
};

Values generationOnly(std::string name) {
  Values v;
  v.generateStrategies = std::move(name);
  v.target = v.httpMethod = v.httpVersion = v.tlsVersion = v.strategiesFile = "";
  v.connectionTimeout = v.timeout = v.threads = 0;
  return v;
}

struct RuleCase {
  std::string name;
  std::function<void(Values&)> change;
  std::string message;  // empty: valid
  Error fixed;          // the fixed error the result must match, if any
};

class ValidateMainMode : public TempWorkingDirectory {
 protected:
  void SetUp() override {
    TempWorkingDirectory::SetUp();
    writeFile("targets/list.txt", "https://a.example\n\nhttps://b.example\n");
    writeFile("targets/empty.txt", "");
    fs::create_directories("targets/sub");
    fs::create_symlink("loop", "targets/loop");
    makeSocket("targets/sock");
    writeFile("strategies/list.txt", "--split 1\n");
    writeFile("strategies/empty.txt", "");
    ASSERT_EQ(::mkfifo("targets/fifo", 0600), 0);
    ASSERT_EQ(::mkfifo("strategies/fifo", 0600), 0);
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    TempWorkingDirectory::TearDown();
  }
  // A socket file: it has a status but cannot be opened, even by root.
  void makeSocket(const std::string& path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  int socket_ = -1;
};

TEST_F(ValidateMainMode, AppliesTheRulesInOrder) {
  const std::string targetNotURL = "target must be http(s) URL or filename in 'targets' folder";
  const std::vector<RuleCase> cases = {
      {"all valid", [](Values&) {}, "", {}},
      {"nothing given",
       [](Values& v) { v = generationOnly(""); },
       "missing required flags for selected mode: --target, --http-method, --http-version, --tls-version, "
       "--strategies-file, --connection-timeout, --timeout, --threads",
       ErrMissingRequiredFlags},
      {"only the target given",
       [](Values& v) { v = generationOnly(""), v.target = "https://example.com"; },
       "missing required flags for selected mode: --http-method, --http-version, --tls-version, "
       "--strategies-file, --connection-timeout, --timeout, --threads",
       ErrMissingRequiredFlags},
      {"negative numbers count as given",
       [](Values& v) { v.connectionTimeout = -1; },
       "connection timeout must be greater than 0",
       ErrConnectionTimeoutNotPositive},
      {"negative overall timeout", [](Values& v) { v.timeout = -3; }, "overall timeout must be greater than 0",
       ErrOverallTimeoutNotPositive},
      {"timeout below connection timeout",
       [](Values& v) { v.connectionTimeout = 10, v.timeout = 5; },
       "overall timeout must be >= connection timeout",
       ErrOverallTimeoutTooSmall},
      {"equal timeouts", [](Values& v) { v.connectionTimeout = 10, v.timeout = 10; }, "", {}},
      {"capital scheme", [](Values& v) { v.target = "HTTPS://EXAMPLE.COM/x"; }, "", {}},
      {"scheme alone", [](Values& v) { v.target = "http://"; }, targetNotURL + ": invalid URL format",
       ErrTargetNotURL},
      {"bad port",
       [](Values& v) { v.target = "http://a:b"; },
       targetNotURL + ": parse \"http://a:b\": invalid port \":b\" after host",
       ErrTargetNotURL},
      {"port out of range",
       [](Values& v) { v.target = "https://localhost:99999/"; },
       targetNotURL + ": port \"99999\" out of range 1-65535",
       ErrTargetNotURL},
      {"blank in the path",
       [](Values& v) { v.target = "https://x/a b"; },
       targetNotURL + ": blank in URL \"https://x/a b\"",
       ErrTargetNotURL},
      {"other scheme is a file name with a path",
       [](Values& v) { v.target = "ftp://x"; },
       "targets file error: filename cannot contain path separators",
       ErrTargetsFile},
      {"targets file", [](Values& v) { v.target = "list.txt"; }, "", {}},
      {"empty targets file", [](Values& v) { v.target = "empty.txt"; }, "", {}},
      {"missing targets file", [](Values& v) { v.target = "none.txt"; }, "targets file error: file not found",
       ErrTargetsFile},
      {"targets entry is a directory",
       [](Values& v) { v.target = "sub"; },
       "targets file error: must be a file, not directory",
       ErrTargetsFile},
      {"targets entry cannot be examined",
       [](Values& v) { v.target = "loop"; },
       "targets file error: stat targets/loop: too many levels of symbolic links",
       ErrTargetsFile},
      {"targets entry is a socket",
       [](Values& v) { v.target = "sock"; },
       "targets file error: open targets/sock: not a regular file",
       ErrTargetsFile},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"targets entry is a FIFO",
       [](Values& v) { v.target = "fifo"; },
       "targets file error: open targets/fifo: not a regular file",
       ErrTargetsFile},
      {"strategies entry is a FIFO",
       [](Values& v) { v.strategiesFile = "fifo"; },
       "strategies file error: open strategies/fifo: not a regular file",
       ErrStrategiesFile},
      {"methods in any case", [](Values& v) { v.httpMethod = "get+head+Options+POST"; }, "", {}},
      {"empty method piece", [](Values& v) { v.httpMethod = "get+"; }, "invalid HTTP method: ''",
       ErrInvalidHTTPMethod},
      {"method shown in upper case", [](Values& v) { v.httpMethod = "GET+put"; }, "invalid HTTP method: 'PUT'",
       ErrInvalidHTTPMethod},
      {"method upper-cased beyond ASCII",
       [](Values& v) { v.httpMethod = "g\xc3\xa9t"; },
       "invalid HTTP method: 'G\xc3\x89T'",
       ErrInvalidHTTPMethod},
      {"bad HTTP version", [](Values& v) { v.httpVersion = "2+1.0"; }, "invalid HTTP version: '1.0'",
       ErrInvalidHTTPVersion},
      {"TLS piece shown as written", [](Values& v) { v.tlsVersion = "auto+tls1"; }, "invalid TLS version: 'tls1'",
       ErrInvalidTLSVersion},
      {"negative threads", [](Values& v) { v.threads = -1; }, "threads must be between 1 and 36", ErrThreadsRange},
      {"36 threads", [](Values& v) { v.threads = 36; }, "", {}},
      {"37 threads", [](Values& v) { v.threads = 37; }, "threads must be between 1 and 36", ErrThreadsRange},
      {"skip-all with another skip flag",
       [](Values& v) { v.skipCertificateCheck = true, v.skipExpiredCertificate = true; },
       "--skip-certificate-check cannot be used with other skip flags",
       ErrSkipFlagsConflict},
      {"skip-all alone", [](Values& v) { v.skipCertificateCheck = true; }, "", {}},
      {"the three finer skip flags together",
       [](Values& v) {
         v.skipCertificateDomainCheck = v.skipSelfSignedCertificate = v.skipExpiredCertificate = true;
       },
       "",
       {}},
      {"strategies file with a path",
       [](Values& v) { v.strategiesFile = "../list.txt"; },
       "strategies file error: filename cannot contain path separators",
       ErrStrategiesFile},
      {"missing strategies file", [](Values& v) { v.strategiesFile = "none.txt"; },
       "strategies file error: file not found", ErrStrategiesFile},
      {"strategies file named dot",
       [](Values& v) { v.strategiesFile = "."; },
       "strategies file error: must be a file, not directory",
       ErrStrategiesFile},
      {"empty strategies file", [](Values& v) { v.strategiesFile = "empty.txt"; }, "", {}},
      {"HTTP/3 with TLS 1.2 only",
       [](Values& v) { v.httpVersion = "3", v.tlsVersion = "1.2+1.2"; },
       "no valid HTTP/TLS version combinations: HTTP/3 requires TLS 1.3 or AUTO",
       {}},
      {"HTTP/3 with one usable TLS version", [](Values& v) { v.httpVersion = "3", v.tlsVersion = "1.2+AUTO"; }, "",
       {}},
      {"TLS 1.2 with another HTTP version", [](Values& v) { v.httpVersion = "1.1+3", v.tlsVersion = "1.2"; }, "",
       {}},
      {"first fault in rule order wins",
       [](Values& v) { v.httpMethod = "put", v.threads = 99, v.strategiesFile = "none.txt"; },
       "invalid HTTP method: 'PUT'",
       ErrInvalidHTTPMethod},
      {"timeouts are judged before the target",
       [](Values& v) { v.timeout = -1, v.target = "a/b"; },
       "overall timeout must be greater than 0",
       ErrOverallTimeoutNotPositive},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Values values;
    c.change(values);
    const Error err = values.validate();
    EXPECT_EQ(err.message(), c.message);
    if (c.fixed) {
      EXPECT_TRUE(is(err, c.fixed));
    }
  }
}

TEST(CountValidPairs, LeavesOutOnlyHTTP3WithTLS12) {
  EXPECT_EQ(countValidPairs({"1.1", "2", "3"}, {"1.2", "1.3", "AUTO"}), 8u);
  EXPECT_EQ(countValidPairs({"3"}, {"1.2"}), 0u);
  EXPECT_EQ(countValidPairs({"3"}, {"1.2", "auto"}), 1u);
}

TEST_F(TempWorkingDirectory, CountsNonBlankLinesOfAFile) {
  writeFile("strategies/s.txt", "a\n \t\n\nb\r\nc");
  const auto lines = countFileLines("strategies", "s.txt", ErrStrategiesFile);
  ASSERT_TRUE(lines.has_value()) << lines.error().message();
  EXPECT_EQ(*lines, 3u);
}

TEST_F(TempWorkingDirectory, StatFailureOtherThanMissingIsReported) {
  writeFile("targets", "not a directory");
  Values values;
  values.target = "x";
  EXPECT_EQ(values.validate().message(), "targets file error: stat targets/x: not a directory");
}

using GenerationMode = TempWorkingDirectory;

TEST_F(GenerationMode, AllowsNoOtherFlag) {
  const std::vector<std::function<void(Values&)>> others = {
      [](Values& v) { v.threads = 4; },
      [](Values& v) { v.connectionTimeout = -1; },
      [](Values& v) { v.target = "x"; },
      [](Values& v) { v.strategiesFile = "s.txt"; },
      [](Values& v) { v.skipExpiredCertificate = true; },
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(i);
    Values values = generationOnly("out.txt");
    others[i](values);
    const Error err = values.validate();
    EXPECT_TRUE(is(err, ErrGenerateStrategiesAlone));
    EXPECT_EQ(err.message(), "--generate-strategies must be used alone");
  }
  EXPECT_FALSE(fs::exists("strategies")) << "nothing is created when the flags are refused";
}

TEST_F(GenerationMode, CreatesTheStrategiesDirectory) {
  const mode_t previous = ::umask(022);
  const Error err = generationOnly("out.txt").validate();
  ::umask(previous);
  EXPECT_FALSE(err) << err.message();
  struct stat status {};
  ASSERT_EQ(::stat("strategies", &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_FALSE(generationOnly("again.txt").validate()) << "an existing directory is fine";
}

TEST_F(GenerationMode, RefusesNamesWithAPathAfterMakingTheDirectory) {
  for (const std::string name : {"/", "sub/out.txt", "/abs"}) {
    SCOPED_TRACE(name);
    const Error err = generationOnly(name).validate();
    EXPECT_EQ(err.message(), "strategies directory error: filename cannot contain path separators");
    EXPECT_TRUE(is(err, ErrStrategiesDirectory));
  }
  EXPECT_TRUE(fs::is_directory("strategies"));
  EXPECT_FALSE(generationOnly(".").validate());
  EXPECT_FALSE(generationOnly("..").validate());
}

TEST_F(GenerationMode, ReportsADirectoryThatCannotBeMade) {
  writeFile("strategies", "a file in the way");
  const Error err = generationOnly("out.txt").validate();
  EXPECT_EQ(err.message(), "strategies directory error: mkdir strategies: not a directory");
  EXPECT_TRUE(is(err, ErrStrategiesDirectory));
}

}  // namespace
}  // namespace quorlix::cli
