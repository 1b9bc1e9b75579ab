#pragma once
// The command line: seventeen named flags, parsed once at start-up. A string
// flag left empty and an integer flag left at 0 count as not given, except
// the search's numbers, which are not given only when absent (0 is a value
// that validation refuses). The
// values stay as written until validation (cli/validate) turns them into
// typed RunOptions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_options.hpp"

namespace quorlix::cli {

struct Flags {
  std::string target;
  std::string httpMethod;
  std::string httpVersion;
  std::string tlsVersion;
  std::int32_t connectionTimeout = 0;
  std::int32_t timeout = 0;
  CertificatePolicy certificates;  // the four skip flags, under their own names
  std::string generateStrategies;
  std::string strategiesFile;
  std::int32_t threads = 0;
  std::string search;  // the search's winners file
  std::optional<std::int32_t> budget;
  std::optional<std::int32_t> winners;
  std::optional<std::int32_t> seed;

  bool operator==(const Flags&) const = default;
};

struct ParseOutcome {
  Flags flags;
  // Set when the process must end now: 0 after the usage text was asked for
  // (or the command line was empty), 2 after a malformed command line.
  std::optional<int> exitStatus;
};

// Parses the arguments after the program name. Flags take one or two hyphens;
// a value follows "=" or is the next argument (booleans only take "=value");
// parsing stops at the first non-flag, a lone "-", or after "--", and any
// argument from there on is a fault; the last occurrence of a flag wins. A
// fault appends one line to `err` (for standard error) and the usage to `out`
// (for standard output); -h/-help give the usage alone.
ParseOutcome parseFlags(const std::vector<std::string>& args, std::string& out, std::string& err);

enum class NumberFault { None, Syntax, Range };

struct ParsedInt32 {
  std::int32_t value = 0;
  NumberFault fault = NumberFault::None;
};

// An integer with an optional sign in base 10, or 16 after 0x, 8 after 0o or a
// leading 0, 2 after 0b; single underscores may separate digits (and follow a
// base prefix). Out-of-range values report Range.
ParsedInt32 parseInt32(std::string_view text);

// The accepted spellings of true and false; nullopt for anything else.
std::optional<bool> parseBool(std::string_view text);

}  // namespace quorlix::cli
