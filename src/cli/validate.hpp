#pragma once
// Judging the parsed flags as a whole, after the workspace check and before
// either mode starts. Rules are tried in a fixed order; the first failing rule
// decides the error. An empty Error means the flags are valid.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace quorlix::cli {

inline const Error ErrGenerateStrategiesAlone = Error::fixed("--generate-strategies must be used alone");
inline const Error ErrMissingRequiredFlags = Error::fixed("missing required flags for selected mode");
inline const Error ErrConnectionTimeoutNotPositive = Error::fixed("connection timeout must be greater than 0");
inline const Error ErrOverallTimeoutNotPositive = Error::fixed("overall timeout must be greater than 0");
inline const Error ErrOverallTimeoutTooSmall = Error::fixed("overall timeout must be >= connection timeout");
inline const Error ErrTargetNotURL = Error::fixed("target must be http(s) URL or filename in 'targets' folder");
inline const Error ErrTargetsFile = Error::fixed("targets file error");
inline const Error ErrStrategiesFile = Error::fixed("strategies file error");
inline const Error ErrStrategiesDirectory = Error::fixed("strategies directory error");
inline const Error ErrFilenameHasPath = Error::fixed("filename cannot contain path separators");
inline const Error ErrInvalidHTTPMethod = Error::fixed("invalid HTTP method");
inline const Error ErrInvalidHTTPVersion = Error::fixed("invalid HTTP version");
inline const Error ErrInvalidTLSVersion = Error::fixed("invalid TLS version");
inline const Error ErrThreadsRange = Error::fixed("threads must be between 1 and 36");
inline const Error ErrSkipFlagsConflict = Error::fixed("--skip-certificate-check cannot be used with other skip flags");

using AllowedValues = std::set<std::string, std::less<>>;

// A non-empty generateStrategies selects the generation mode, else the main mode.
Error validateFlags(std::string_view generateStrategies, std::string_view target, std::string_view httpMethod,
                    std::string_view httpVersion, std::string_view tlsVersion, std::int32_t connectionTimeout,
                    std::int32_t timeout, std::int32_t threads, bool skipCertificateDomainCheck,
                    bool skipSelfSignedCertificate, bool skipExpiredCertificate, bool skipCertificateCheck,
                    std::string_view strategiesFile);

// Generation mode: no other flag, the strategies directory (created when
// missing), a bare file name.
Error validateGenerateStrategiesMode(std::string_view generateStrategies, std::string_view target,
                                     std::string_view httpMethod, std::string_view httpVersion,
                                     std::string_view tlsVersion, std::int32_t connectionTimeout,
                                     std::int32_t timeout, std::int32_t threads, bool skipCertificateDomainCheck,
                                     bool skipSelfSignedCertificate, bool skipExpiredCertificate,
                                     bool skipCertificateCheck, std::string_view strategiesFile);

Error validateMainMode(std::string_view target, std::string_view httpMethod, std::string_view httpVersion,
                       std::string_view tlsVersion, std::int32_t connectionTimeout, std::int32_t timeout,
                       std::int32_t threads, bool skipCertificateDomainCheck, bool skipSelfSignedCertificate,
                       bool skipExpiredCertificate, bool skipCertificateCheck, std::string_view strategiesFile);

// The names ("--target", ...) of the required main-mode flags that were not given.
std::vector<std::string> validateRequiredFlags(std::string_view target, std::string_view httpMethod,
                                               std::string_view httpVersion, std::string_view tlsVersion,
                                               std::string_view strategiesFile, std::int32_t connectionTimeout,
                                               std::int32_t timeout, std::int32_t threads);

// True when any flag other than generate-strategies is given.
bool hasOtherFlags(std::string_view target, std::string_view httpMethod, std::string_view httpVersion,
                   std::string_view tlsVersion, std::int32_t connectionTimeout, std::int32_t timeout,
                   std::int32_t threads, bool skipCertificateDomainCheck, bool skipSelfSignedCertificate,
                   bool skipExpiredCertificate, bool skipCertificateCheck, std::string_view strategiesFile);

// True for a bare file name (no "/").
bool isValidFilename(std::string_view name);

Error validateTimeouts(std::int32_t connectionTimeout, std::int32_t timeout);
Error validateHTTPMethod(std::string_view httpMethod);
Error validateHTTPVersion(std::string_view httpVersion);
Error validateTLSVersion(std::string_view tlsVersion);
Error validateSkipFlags(bool skipCertificateDomainCheck, bool skipSelfSignedCertificate, bool skipExpiredCertificate,
                        bool skipCertificateCheck);

Error validateTarget(std::string_view target);
Error validateURL(std::string_view target);
Error validateStrategiesFile(std::string_view strategiesFile);
// Creates "strategies" (mode 0755) in the working directory when it is missing.
Error validateStrategiesDir();

// Checks that dir/name is a readable regular file; returns its number of
// non-blank lines. Failures are wrapped in fileError.
Result<std::size_t> countFileLines(std::string_view dir, std::string_view name, const Error& fileError);
// Reads the whole file; failures are system errors ("open targets/x: ...").
Result<std::size_t> countNonEmptyLines(const std::string& path);

// Every "+"-separated piece (empty pieces included), in upper case, must be in
// allowed; the message shows the piece in upper case.
Error validateValues(std::string_view value, const AllowedValues& allowed, const Error& invalid);
// The same, but the message shows the piece as written.
Error validateValuesCaseInsensitive(std::string_view value, const AllowedValues& allowed, const Error& invalid);

// Pairs of HTTP and TLS version pieces, leaving out HTTP/3 with TLS 1.2.
std::size_t countValidPairs(const std::vector<std::string>& httpVersions, const std::vector<std::string>& tlsVersions);

}  // namespace quorlix::cli
