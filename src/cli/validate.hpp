#pragma once
// Judging the parsed flags as a whole, after the workspace check and before
// either mode starts. Rules are tried in a fixed order; the first failing rule
// decides the error. The main mode's values come out typed (RunOptions), so
// no layer below reads the flags' texts again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/flags.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/search_options.hpp"

namespace quorlix::cli {

// The three modes the command line can choose, each with what it needs.
struct GenerateMode {
  std::string fileName;
};
struct CheckMode {
  RunOptions options;
};
struct SearchMode {
  RunOptions options;
  SearchOptions search;
};
using Mode = std::variant<GenerateMode, CheckMode, SearchMode>;

// A non-empty generateStrategies selects the generation mode, a non-empty
// search the search mode (never both), else the main mode; the search's
// numbers are refused outside it. Gives the chosen mode with its values.
Result<Mode> validateMode(const Flags& flags);

// validateMode's options: the main or search mode's; empty in the
// generation mode, which takes only the file name.
Result<RunOptions> validateFlags(const Flags& flags);

// Generation mode: no other flag, the strategies directory (created when
// missing), a bare file name.
Error validateGenerateStrategiesMode(const Flags& flags);

// Main mode: every rule in order; the typed options when all pass.
Result<RunOptions> validateMainMode(const Flags& flags);

// The main mode's rules in order; without strategiesFileRequired a missing
// strategies file passes (one that is given is checked).
Result<RunOptions> validateRunFlags(const Flags& flags, bool strategiesFileRequired);

// Search mode: the main mode's rules with the strategies file optional
// (seed lines), then the winners file and the search's numbers.
Result<SearchMode> validateSearchMode(const Flags& flags);

// The names ("--target", ...) of the required main-mode flags that were not given.
std::vector<std::string> validateRequiredFlags(const Flags& flags);

// True when any flag other than generate-strategies is given.
bool hasOtherFlags(const Flags& flags);

// True for a bare file name (no "/").
bool isValidFilename(std::string_view name);

Error validateTimeouts(std::int32_t connectionTimeout, std::int32_t timeout);
// The "+"-separated pieces of a list flag (empty pieces included), each in
// upper case one of the allowed names; the first other piece is refused,
// shown in upper case (methods, HTTP versions) or as written (TLS versions).
Result<std::vector<HTTPMethod>> parseHTTPMethods(std::string_view value);
Result<std::vector<HTTPVersion>> parseHTTPVersions(std::string_view value);
Result<std::vector<TLSVersion>> parseTLSVersions(std::string_view value);
Error validateSkipFlags(const CertificatePolicy& certificates);

Error validateTarget(std::string_view target);
Error validateURL(std::string_view target);
Error validateStrategiesFile(std::string_view strategiesFile);
// Creates "strategies" (mode 0755) in the working directory when it is missing.
Error validateStrategiesDir();

// Checks that dir/name is a readable regular file; returns its number of
// non-blank lines. Failures read "<fileError>: <reason>".
Result<std::size_t> countFileLines(std::string_view dir, std::string_view name, std::string_view fileError);
// Reads the whole file; failures are system errors ("open targets/x: ...").
Result<std::size_t> countNonEmptyLines(const std::string& path);

}  // namespace quorlix::cli
