/*
 * Turns parsed flags into the options of one mode, or into the first refusal met. validateMode
 * picks between generating, searching and checking; the last two share validateRunFlags, which
 * tests required flags, timeouts, target, versions, threads and files in turn. File names are
 * looked up in the "targets" and "strategies" folders under the current directory, and files are
 * read through to prove that they can be. The generating and searching modes also create the
 * "strategies" folder when it is absent, so validation can change the disk.
 */
#include "cli/validate.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/flags.hpp"
#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "core/run_options.hpp"
#include "core/search_options.hpp"
#include "core/target_url.hpp"
#include "core/text.hpp"
#include "workspace/url.hpp"

namespace quorlix::cli {

namespace {

constexpr std::string_view kNoValidVersionPairs =
    "no valid HTTP/TLS version combinations: HTTP/3 requires TLS 1.3 or AUTO";
constexpr std::string_view kFilenameHasPath = "filename cannot contain path separators";
constexpr std::string_view kSearchFileError = "search file error";

// "<what>: <reason>", the form of every refusal that names what it refuses.
Error refused(std::string_view what, std::string_view reason) {
  return Error::plain(std::string(what).append(": ").append(reason));
}

// Each piece, in upper case, must be a name `named` knows; a refused piece is
// shown in upper case or as written.
template <typename Value>
Result<std::vector<Value>> parsePieces(std::string_view value, std::optional<Value> (*named)(std::string_view),
                                       std::string_view invalid, bool showAsWritten) {
  // The first unknown piece ends the whole parse, so a caller never gets a partial list.
  std::vector<Value> values;
  for (const std::string& piece : splitPlus(value)) {
    const std::string upper = upperCase(piece);
    const std::optional<Value> parsed = named(upper);
    // With showAsWritten a refused "foo" is quoted as 'foo', otherwise as 'FOO'.
    if (!parsed) return fail(refused(invalid, "'" + (showAsWritten ? piece : upper) + "'"));
    values.push_back(*parsed);
  }
  return values;
}

}  // namespace

// Conflicts between modes are settled before any mode's own checks, so they are reported first and
// no folder has been made yet.
Result<Mode> validateMode(const Flags& flags) {
  if (!flags.search.empty() && !flags.generateStrategies.empty()) {
    return fail(Error::plain("--search cannot be used with --generate-strategies"));
  }
  if (flags.search.empty()) {
    // These three are optionals, so "--budget 0" counts as given and is refused without --search.
    const std::array<std::pair<std::string_view, bool>, 3> searchOnly{{{"--budget", flags.budget.has_value()},
                                                                       {"--winners", flags.winners.has_value()},
                                                                       {"--seed", flags.seed.has_value()}}};
    for (const auto& [name, given] : searchOnly) {
      if (given) return fail(Error::plain(std::string(name) + " can only be used with --search"));
    }
  }
  if (!flags.generateStrategies.empty()) {
    if (Error err = validateGenerateStrategiesMode(flags)) return fail(err);
    return GenerateMode{flags.generateStrategies};
  }
  if (!flags.search.empty()) return validateSearchMode(flags);
  auto options = validateMainMode(flags);
  if (!options) return fail(options.error());
  return CheckMode{std::move(*options)};
}

// Keeps only the run options: a search loses its budget, winners and seed, and the generating mode
// yields default options. Callers that need the mode itself use validateMode.
Result<RunOptions> validateFlags(const Flags& flags) {
  auto mode = validateMode(flags);
  if (!mode) return fail(mode.error());
  if (auto* check = std::get_if<CheckMode>(&*mode)) return std::move(check->options);
  if (auto* search = std::get_if<SearchMode>(&*mode)) return std::move(search->options);
  return RunOptions{};
}

Error validateGenerateStrategiesMode(const Flags& flags) {
  // Tested before the folder step, so a refused mix of flags leaves no new folder behind.
  if (hasOtherFlags(flags)) return Error::plain("--generate-strategies must be used alone");
  if (Error err = validateStrategiesDir()) return err;
  if (!isValidFilename(flags.generateStrategies)) return refused("strategies directory error", kFilenameHasPath);
  return {};
}

// Differs from a search only in that the strategies file is required.
Result<RunOptions> validateMainMode(const Flags& flags) { return validateRunFlags(flags, true); }

// The shared run checks come first, so the folder is created only once they have passed.
Result<SearchMode> validateSearchMode(const Flags& flags) {
  auto options = validateRunFlags(flags, false);
  if (!options) return fail(options.error());
  if (Error err = validateStrategiesDir()) return fail(err);
  if (!isValidFilename(flags.search)) return fail(refused(kSearchFileError, kFilenameHasPath));
  // Both are bare names in the same folder by now, so comparing the text is enough to catch the
  // same name given twice.
  if (flags.search == flags.strategiesFile) {
    return fail(refused(kSearchFileError, "the winners cannot go to the file of seed lines (--strategies-file)"));
  }
  struct stat status{};
  // A failing stat is no refusal, because the winners file need not exist yet.
  if (::stat(("strategies/" + flags.search).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return fail(refused(kSearchFileError, "must be a file, not directory"));
  }
  // Defaults fill in only for absent flags. An explicit 0 survives value_or and is caught by the
  // range checks below.
  SearchMode mode{.options = std::move(*options),
                  .search = {.winnersFile = flags.search,
                             .budget = flags.budget.value_or(500),
                             .winners = flags.winners.value_or(5),
                             .seed = std::nullopt}};
  if (mode.search.budget < 1 || mode.search.budget > kMaxSearchNumber) {
    return fail(Error::plain("budget must be between 1 and 100000"));
  }
  if (mode.search.winners < 1 || mode.search.winners > kMaxSearchNumber) {
    return fail(Error::plain("winners must be between 1 and 100000"));
  }
  // Any integer seeds the draws; a negative one as its two's complement.
  if (flags.seed) mode.search.seed = static_cast<std::uint32_t>(*flags.seed);
  return mode;
}

// The order of the checks decides which refusal the user sees when several things are wrong. Each
// one returns at once, except that missing flags are gathered and named together.
Result<RunOptions> validateRunFlags(const Flags& flags, bool strategiesFileRequired) {
  std::vector<std::string> missing = validateRequiredFlags(flags);
  // The text must match the name used in validateRequiredFlags, or a search would start to demand
  // the file.
  if (!strategiesFileRequired) std::erase(missing, "--strategies-file");
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names.append(names.empty() ? "" : ", ").append(name);
    return fail(refused("missing required flags for selected mode", names));
  }
  if (Error err = validateTimeouts(flags.connectionTimeout, flags.timeout)) return fail(err);
  if (Error err = validateTarget(flags.target)) return fail(err);
  auto methods = parseHTTPMethods(flags.httpMethod);
  if (!methods) return fail(methods.error());
  auto httpVersions = parseHTTPVersions(flags.httpVersion);
  if (!httpVersions) return fail(httpVersions.error());
  auto tlsVersions = parseTLSVersions(flags.tlsVersion);
  if (!tlsVersions) return fail(tlsVersions.error());
  if (flags.threads < 1 || flags.threads > 36) return fail(Error::plain("threads must be between 1 and 36"));
  if (Error err = validateSkipFlags(flags.certificates)) return fail(err);
  // A search may go without seed strategies, but a file that is named must still pass.
  if (strategiesFileRequired || !flags.strategiesFile.empty()) {
    if (Error err = validateStrategiesFile(flags.strategiesFile)) return fail(err);
  }
  // Each list can be valid alone and still leave nothing to run, such as HTTP 3 with only TLS 1.2,
  // so this waits until both are parsed.
  if (countValidVersionPairs(*httpVersions, *tlsVersions) == 0) {
    return fail(Error::plain(std::string(kNoValidVersionPairs)));
  }
  return RunOptions{
      .target = flags.target,
      .httpMethods = std::move(*methods),
      .httpVersions = std::move(*httpVersions),
      .tlsVersions = std::move(*tlsVersions),
      .threads = flags.threads,
      .strategiesFile = flags.strategiesFile,
      .probe = ProbeSettings{.timeout = std::chrono::seconds(flags.timeout),
                             .connectionTimeout = std::chrono::seconds(flags.connectionTimeout),
                             .certificates = flags.certificates},
  };
}

// Gives the names in table order, strings before numbers, and that is the order the message lists
// them in.
std::vector<std::string> validateRequiredFlags(const Flags& flags) {
  std::vector<std::string> missing;
  const std::array<std::pair<std::string_view, std::string_view>, 5> strings{
      {{"--target", flags.target},
       {"--http-method", flags.httpMethod},
       {"--http-version", flags.httpVersion},
       {"--tls-version", flags.tlsVersion},
       {"--strategies-file", flags.strategiesFile}}};
  for (const auto& [name, value] : strings) {
    if (value.empty()) missing.emplace_back(name);
  }
  // A negative number counts as given here; the range rules refuse it later.
  const std::array<std::pair<std::string_view, std::int32_t>, 3> numbers{
      {{"--connection-timeout", flags.connectionTimeout}, {"--timeout", flags.timeout}, {"--threads", flags.threads}}};
  for (const auto& [name, value] : numbers) {
    // A typed 0 cannot be told from an absent flag, so "--threads 0" is reported as missing rather
    // than out of range.
    if (value == 0) missing.emplace_back(name);
  }
  return missing;
}

// Leaves out the search flags, since validateMode has already refused them beside
// --generate-strategies. A new flag in Flags must be added here or there, or it would be silently
// accepted in that mode.
bool hasOtherFlags(const Flags& flags) {
  const CertificatePolicy& c = flags.certificates;
  return !flags.target.empty() || !flags.httpMethod.empty() || !flags.httpVersion.empty() ||
         !flags.tlsVersion.empty() || !flags.strategiesFile.empty() || c.skipCertificateDomainCheck ||
         c.skipSelfSignedCertificate || c.skipExpiredCertificate || c.skipCertificateCheck ||
         flags.connectionTimeout != 0 || flags.timeout != 0 || flags.threads != 0;
}

// Looks for '/' only; an empty name passes, and whether the file exists is left to the callers.
bool isValidFilename(std::string_view name) { return name.find('/') == std::string_view::npos; }

// The sign checks come first so that the comparison deals with positive values. Equal timeouts,
// such as 5 and 5, are accepted.
Error validateTimeouts(std::int32_t connectionTimeout, std::int32_t timeout) {
  if (connectionTimeout <= 0) return Error::plain("connection timeout must be greater than 0");
  if (timeout <= 0) return Error::plain("overall timeout must be greater than 0");
  if (timeout < connectionTimeout) return Error::plain("overall timeout must be >= connection timeout");
  return {};
}

Result<std::vector<HTTPMethod>> parseHTTPMethods(std::string_view value) {
  return parsePieces<HTTPMethod>(value, methodNamed, "invalid HTTP method", false);
}

Result<std::vector<HTTPVersion>> parseHTTPVersions(std::string_view value) {
  return parsePieces<HTTPVersion>(value, httpVersionNamed, "invalid HTTP version", false);
}

Result<std::vector<TLSVersion>> parseTLSVersions(std::string_view value) {
  return parsePieces<TLSVersion>(value, tlsVersionNamed, "invalid TLS version", true);
}

// The other three skip flags may be combined freely; only the one that covers the whole check must
// stand alone.
Error validateSkipFlags(const CertificatePolicy& certificates) {
  if (certificates.skipCertificateCheck &&
      (certificates.skipCertificateDomainCheck || certificates.skipSelfSignedCertificate ||
       certificates.skipExpiredCertificate)) {
    return Error::plain("--skip-certificate-check cannot be used with other skip flags");
  }
  return {};
}

Error validateTarget(std::string_view target) {
  // Must come before the file name test, which would refuse a URL for its slashes.
  if (workspace::isURL(target)) return validateURL(target);
  if (!isValidFilename(target)) return refused("targets file error", kFilenameHasPath);
  // Only a failure to find or read the file matters here; the number of lines is dropped.
  if (auto lines = countFileLines("targets", target, "targets file error"); !lines) return lines.error();
  return {};
}

Error validateURL(std::string_view target) {
  if (Result<TargetURL> parsed = parseTargetURL(target); !parsed) {
    return refused("target must be http(s) URL or filename in 'targets' folder", parsed.error().message());
  }
  return {};
}

Error validateStrategiesFile(std::string_view strategiesFile) {
  if (!isValidFilename(strategiesFile)) return refused("strategies file error", kFilenameHasPath);
  if (auto lines = countFileLines("strategies", strategiesFile, "strategies file error"); !lines) {
    return lines.error();
  }
  return {};
}

Error validateStrategiesDir() {
  constexpr const char* kDir = "strategies";
  struct stat status{};
  // stat follows symbolic links, so a link to a directory is accepted as the folder.
  if (::stat(kDir, &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    // No call has failed at this point, so ENOTDIR is supplied by hand to give the message a
    // system reason.
    return refused("strategies directory error", Error::system("mkdir", kDir, ENOTDIR).message());
  }
  if (::mkdir(kDir, 0755) != 0) {
    // Saved at once, because the lstat below may overwrite errno and the refusal should carry the
    // reason mkdir gave.
    const int mkdirErrno = errno;
    // Another process may have made it in between; that is as good.
    if (::lstat(kDir, &status) == 0 && S_ISDIR(status.st_mode)) return {};
    return refused("strategies directory error", Error::system("mkdir", kDir, mkdirErrno).message());
  }
  return {};
}

// Every failure comes back under the caller's prefix, so the same steps serve targets and
// strategies with their own wording.
Result<std::size_t> countFileLines(std::string_view dir, std::string_view name, std::string_view fileError) {
  std::string path(dir);
  path.append("/").append(name);
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    // The common case gets a short text; other failures, such as a denied permission, carry the
    // system's reason and the path.
    if (errno == ENOENT) return fail(refused(fileError, "file not found"));
    return fail(refused(fileError, Error::system("stat", path, errno).message()));
  }
  // Opening a directory for reading succeeds on Linux and only the read fails, so this test gives
  // the clearer message.
  if (S_ISDIR(status.st_mode)) return fail(refused(fileError, "must be a file, not directory"));
  auto lines = countNonEmptyLines(path);
  if (!lines) return fail(refused(fileError, lines.error().message()));
  return lines;
}

// Counts lines holding at least one non-space character. For "a\n \nb" the first line counts at
// its line feed, the second is blank, and the last counts after the loop, giving 2. The descriptor
// is owned here, so each way out after the open must close it.
Result<std::size_t> countNonEmptyLines(const std::string& path) {
  Result<int> opened = openWithoutBlocking(path, O_RDONLY);
  if (!opened) return fail(opened.error());
  const int fd = *opened;

  // Read in chunks so that a huge file costs no more memory than a small one.
  std::size_t lines = 0;
  // Lives outside the read loop so that a line split across two chunks is still counted once.
  bool lineHasText = false;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept before the close, which could replace errno.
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
  // The last line may lack a line feed, so its text is still pending when the file ends.
  return lines + (lineHasText ? 1 : 0);
}

}  // namespace quorlix::cli
