#include "cli/validate.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/nonblocking_open.hpp"
#include "core/text.hpp"
#include "workspace/target_url.hpp"
#include "workspace/url.hpp"

namespace quorlix::cli {

namespace {

const AllowedValues kHTTPMethods{"GET", "POST", "HEAD", "OPTIONS"};
const AllowedValues kHTTPVersions{"1.1", "2", "3"};
const AllowedValues kTLSVersions{"1.2", "1.3", "AUTO"};

constexpr std::string_view kNoValidVersionPairs =
    "no valid HTTP/TLS version combinations: HTTP/3 requires TLS 1.3 or AUTO";

Error checkPieces(std::string_view value, const AllowedValues& allowed, const Error& invalid, bool showAsWritten) {
  for (const std::string& piece : splitPlus(value)) {
    const std::string upper = upperCase(piece);
    if (!allowed.contains(upper)) return detail(invalid, "'" + (showAsWritten ? piece : upper) + "'");
  }
  return {};
}

}  // namespace

Error validateFlags(std::string_view generateStrategies, std::string_view target, std::string_view httpMethod,
                    std::string_view httpVersion, std::string_view tlsVersion, std::int32_t connectionTimeout,
                    std::int32_t timeout, std::int32_t threads, bool skipCertificateDomainCheck,
                    bool skipSelfSignedCertificate, bool skipExpiredCertificate, bool skipCertificateCheck,
                    std::string_view strategiesFile) {
  if (generateStrategies.empty()) {
    return validateMainMode(target, httpMethod, httpVersion, tlsVersion, connectionTimeout, timeout, threads,
                            skipCertificateDomainCheck, skipSelfSignedCertificate, skipExpiredCertificate,
                            skipCertificateCheck, strategiesFile);
  }
  return validateGenerateStrategiesMode(generateStrategies, target, httpMethod, httpVersion, tlsVersion,
                                        connectionTimeout, timeout, threads, skipCertificateDomainCheck,
                                        skipSelfSignedCertificate, skipExpiredCertificate, skipCertificateCheck,
                                        strategiesFile);
}

Error validateGenerateStrategiesMode(std::string_view generateStrategies, std::string_view target,
                                     std::string_view httpMethod, std::string_view httpVersion,
                                     std::string_view tlsVersion, std::int32_t connectionTimeout,
                                     std::int32_t timeout, std::int32_t threads, bool skipCertificateDomainCheck,
                                     bool skipSelfSignedCertificate, bool skipExpiredCertificate,
                                     bool skipCertificateCheck, std::string_view strategiesFile) {
  if (hasOtherFlags(target, httpMethod, httpVersion, tlsVersion, connectionTimeout, timeout, threads,
                    skipCertificateDomainCheck, skipSelfSignedCertificate, skipExpiredCertificate,
                    skipCertificateCheck, strategiesFile)) {
    return ErrGenerateStrategiesAlone;
  }
  if (Error err = validateStrategiesDir()) return err;
  if (!isValidFilename(generateStrategies)) return detail(ErrStrategiesDirectory, ErrFilenameHasPath.message());
  return {};
}

Error validateMainMode(std::string_view target, std::string_view httpMethod, std::string_view httpVersion,
                       std::string_view tlsVersion, std::int32_t connectionTimeout, std::int32_t timeout,
                       std::int32_t threads, bool skipCertificateDomainCheck, bool skipSelfSignedCertificate,
                       bool skipExpiredCertificate, bool skipCertificateCheck, std::string_view strategiesFile) {
  const std::vector<std::string> missing = validateRequiredFlags(target, httpMethod, httpVersion, tlsVersion,
                                                                 strategiesFile, connectionTimeout, timeout, threads);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names.append(names.empty() ? "" : ", ").append(name);
    return detail(ErrMissingRequiredFlags, names);
  }
  if (Error err = validateTimeouts(connectionTimeout, timeout)) return err;
  if (Error err = validateTarget(target)) return err;
  if (Error err = validateHTTPMethod(httpMethod)) return err;
  if (Error err = validateHTTPVersion(httpVersion)) return err;
  if (Error err = validateTLSVersion(tlsVersion)) return err;
  if (threads < 1 || threads > 36) return ErrThreadsRange;
  if (Error err = validateSkipFlags(skipCertificateDomainCheck, skipSelfSignedCertificate, skipExpiredCertificate,
                                    skipCertificateCheck)) {
    return err;
  }
  if (Error err = validateStrategiesFile(strategiesFile)) return err;
  if (countValidPairs(splitPlus(httpVersion), splitPlus(tlsVersion)) == 0) return Error::plain(std::string(kNoValidVersionPairs));
  return {};
}

std::vector<std::string> validateRequiredFlags(std::string_view target, std::string_view httpMethod,
                                               std::string_view httpVersion, std::string_view tlsVersion,
                                               std::string_view strategiesFile, std::int32_t connectionTimeout,
                                               std::int32_t timeout, std::int32_t threads) {
  std::vector<std::string> missing;
  const std::array<std::pair<std::string_view, std::string_view>, 5> strings{{{"--target", target},
                                                                              {"--http-method", httpMethod},
                                                                              {"--http-version", httpVersion},
                                                                              {"--tls-version", tlsVersion},
                                                                              {"--strategies-file", strategiesFile}}};
  for (const auto& [name, value] : strings) {
    if (value.empty()) missing.emplace_back(name);
  }
  // A negative number counts as given here; the range rules refuse it later.
  const std::array<std::pair<std::string_view, std::int32_t>, 3> numbers{
      {{"--connection-timeout", connectionTimeout}, {"--timeout", timeout}, {"--threads", threads}}};
  for (const auto& [name, value] : numbers) {
    if (value == 0) missing.emplace_back(name);
  }
  return missing;
}

bool hasOtherFlags(std::string_view target, std::string_view httpMethod, std::string_view httpVersion,
                   std::string_view tlsVersion, std::int32_t connectionTimeout, std::int32_t timeout,
                   std::int32_t threads, bool skipCertificateDomainCheck, bool skipSelfSignedCertificate,
                   bool skipExpiredCertificate, bool skipCertificateCheck, std::string_view strategiesFile) {
  return !target.empty() || !httpMethod.empty() || !httpVersion.empty() || !tlsVersion.empty() ||
         !strategiesFile.empty() || skipCertificateDomainCheck || skipSelfSignedCertificate ||
         skipExpiredCertificate || skipCertificateCheck || connectionTimeout != 0 || timeout != 0 || threads != 0;
}

bool isValidFilename(std::string_view name) { return name.find('/') == std::string_view::npos; }

Error validateTimeouts(std::int32_t connectionTimeout, std::int32_t timeout) {
  if (connectionTimeout <= 0) return ErrConnectionTimeoutNotPositive;
  if (timeout <= 0) return ErrOverallTimeoutNotPositive;
  if (timeout < connectionTimeout) return ErrOverallTimeoutTooSmall;
  return {};
}

Error validateHTTPMethod(std::string_view httpMethod) {
  return validateValues(httpMethod, kHTTPMethods, ErrInvalidHTTPMethod);
}

Error validateHTTPVersion(std::string_view httpVersion) {
  return validateValues(httpVersion, kHTTPVersions, ErrInvalidHTTPVersion);
}

Error validateTLSVersion(std::string_view tlsVersion) {
  return validateValuesCaseInsensitive(tlsVersion, kTLSVersions, ErrInvalidTLSVersion);
}

Error validateSkipFlags(bool skipCertificateDomainCheck, bool skipSelfSignedCertificate, bool skipExpiredCertificate,
                        bool skipCertificateCheck) {
  if (skipCertificateCheck && (skipCertificateDomainCheck || skipSelfSignedCertificate || skipExpiredCertificate)) {
    return ErrSkipFlagsConflict;
  }
  return {};
}

Error validateTarget(std::string_view target) {
  if (workspace::isURL(target)) return validateURL(target);
  if (!isValidFilename(target)) return detail(ErrTargetsFile, ErrFilenameHasPath.message());
  if (auto lines = countFileLines("targets", target, ErrTargetsFile); !lines) return lines.error();
  return {};
}

Error validateURL(std::string_view target) {
  if (Error fault = workspace::checkTargetURL(target)) return detail(ErrTargetNotURL, fault.message());
  return {};
}

Error validateStrategiesFile(std::string_view strategiesFile) {
  if (!isValidFilename(strategiesFile)) return detail(ErrStrategiesFile, ErrFilenameHasPath.message());
  if (auto lines = countFileLines("strategies", strategiesFile, ErrStrategiesFile); !lines) return lines.error();
  return {};
}

Error validateStrategiesDir() {
  constexpr const char* kDir = "strategies";
  struct stat status {};
  if (::stat(kDir, &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return detail(ErrStrategiesDirectory, Error::system("mkdir", kDir, ENOTDIR).message());
  }
  if (::mkdir(kDir, 0755) != 0) {
    const int mkdirErrno = errno;
    // Another process may have made it in between; that is as good.
    if (::lstat(kDir, &status) == 0 && S_ISDIR(status.st_mode)) return {};
    return detail(ErrStrategiesDirectory, Error::system("mkdir", kDir, mkdirErrno).message());
  }
  return {};
}

Result<std::size_t> countFileLines(std::string_view dir, std::string_view name, const Error& fileError) {
  std::string path(dir);
  path.append("/").append(name);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return fail(detail(fileError, "file not found"));
    return fail(detail(fileError, Error::system("stat", path, errno).message()));
  }
  if (S_ISDIR(status.st_mode)) return fail(detail(fileError, "must be a file, not directory"));
  auto lines = countNonEmptyLines(path);
  if (!lines) return fail(detail(fileError, lines.error().message()));
  return lines;
}

Result<std::size_t> countNonEmptyLines(const std::string& path) {
  Result<int> opened = openWithoutBlocking(path, O_RDONLY);
  if (!opened) return fail(opened.error());
  const int fd = *opened;

  // Read in chunks so that a huge file costs no more memory than a small one.
  std::size_t lines = 0;
  bool lineHasText = false;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int readErrno = errno;
      ::close(fd);
      return fail(Error::system("read", path, readErrno));
    }
    if (got == 0) break;
    for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(got))) {
      if (c == '\n') {
        lines += lineHasText ? 1 : 0;
        lineHasText = false;
      } else if (!isAsciiSpace(c)) {
        lineHasText = true;
      }
    }
  }
  ::close(fd);
  return lines + (lineHasText ? 1 : 0);
}

Error validateValues(std::string_view value, const AllowedValues& allowed, const Error& invalid) {
  return checkPieces(value, allowed, invalid, false);
}

Error validateValuesCaseInsensitive(std::string_view value, const AllowedValues& allowed, const Error& invalid) {
  return checkPieces(value, allowed, invalid, true);
}

std::size_t countValidPairs(const std::vector<std::string>& httpVersions,
                            const std::vector<std::string>& tlsVersions) {
  std::size_t pairs = 0;
  for (const std::string& http : httpVersions) {
    for (const std::string& tls : tlsVersions) {
      if (!(http == "3" && upperCase(tls) == "1.2")) ++pairs;
    }
  }
  return pairs;
}

}  // namespace quorlix::cli
