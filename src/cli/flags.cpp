/*
 * Walks the argument list once, turning each flag into an assignment to one member of a Flags
 * value. parseFlags drives the loop: Parser::next takes one flag per call, finds it in a table of
 * names and member pointers, and lets the type of the member decide how its value is read. When
 * next stops, leftOver turns unread arguments into a fault. Numbers pass through parseInt32, which
 * strips the sign and leaves base, digits and underscores to parseMagnitude. Nothing is printed
 * here: texts are appended to the caller's strings, and an exit status tells the caller to end.
 */
#include "cli/flags.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/usage.hpp"
#include "core/quote.hpp"
#include "core/run_options.hpp"
#include "core/text.hpp"

namespace quorlix::cli {

namespace {

// Every boolean flag is a certificate flag, kept in Flags::certificates.
using FlagField = std::variant<std::string Flags::*, std::int32_t Flags::*, std::optional<std::int32_t> Flags::*,
                               bool CertificatePolicy::*>;

// The name is stored without hyphens. The alternative held by the field is what Parser::next
// branches on, so a member of a new type needs a branch there too.
struct FlagDefinition {
  std::string_view name;
  FlagField field;
};

constexpr std::array<FlagDefinition, 17> kFlagTable{{
    {"target", &Flags::target},
    {"http-method", &Flags::httpMethod},
    {"http-version", &Flags::httpVersion},
    {"tls-version", &Flags::tlsVersion},
    {"connection-timeout", &Flags::connectionTimeout},
    {"timeout", &Flags::timeout},
    {"skip-certificate-domain-check", &CertificatePolicy::skipCertificateDomainCheck},
    {"skip-self-signed-certificate", &CertificatePolicy::skipSelfSignedCertificate},
    {"skip-expired-certificate", &CertificatePolicy::skipExpiredCertificate},
    {"skip-certificate-check", &CertificatePolicy::skipCertificateCheck},
    {"generate-strategies", &Flags::generateStrategies},
    {"strategies-file", &Flags::strategiesFile},
    {"threads", &Flags::threads},
    {"search", &Flags::search},
    {"budget", &Flags::budget},
    {"winners", &Flags::winners},
    {"seed", &Flags::seed},
}};

// Compares whole names, case included. The result points into the static table, so it stays valid;
// null means the name is unknown.
const FlagDefinition* findFlag(std::string_view name) {
  for (const auto& flag : kFlagTable) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

bool isBasePrefix(std::string_view text) {
  if (text.size() < 2 || text[0] != '0') return false;
  const char marker = toLowerAscii(text[1]);
  return marker == 'b' || marker == 'o' || marker == 'x';
}

// Underscores may stand only between digits, or between a base prefix and a digit.
bool underscoresWellPlaced(std::string_view text) {
  // Holds the kind of the last character seen. In "1__0" the second underscore finds '_' instead
  // of '0' and is refused.
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  bool hex = false;
  if (isBasePrefix(text)) {
    // The prefix counts as a digit, which lets "0x_1F" pass.
    i = 2;
    saw = '0';
    hex = toLowerAscii(text[1]) == 'x';
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const char lower = toLowerAscii(c);
    if ((c >= '0' && c <= '9') || (hex && lower >= 'a' && lower <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  // An underscore at the very end, as in "10_", has no digit after it.
  return saw != '_';
}

// The unsigned magnitude, at most 2^32 - 1; digits are checked before the range,
// one at a time, so an overflow is reported even if a bad character follows.
NumberFault parseMagnitude(std::string_view text, std::uint64_t& magnitude) {
  if (text.empty()) return NumberFault::Syntax;
  const std::string_view whole = text;
  unsigned base = 10;
  if (text[0] == '0') {
    // A prefix needs at least one character after it. A bare "0x" therefore falls to the
    // leading-zero case, where 'x' is no octal digit and gives Syntax.
    const char marker = text.size() >= 3 ? toLowerAscii(text[1]) : '\0';
    if (marker == 'b') {
      base = 2;
    } else if (marker == 'o') {
      base = 8;
    } else if (marker == 'x') {
      base = 16;
    } else {
      base = 8;
    }
    // Both "017" and "0o17" leave "17", which is 15 in base 8. A plain "0" leaves nothing, so the
    // loop is skipped and the result is 0.
    text.remove_prefix(base == 8 && marker != 'o' ? 1 : 2);
  }
  constexpr std::uint64_t kMax = 0xFFFFFFFFu;
  bool underscores = false;
  std::uint64_t n = 0;
  for (const char c : text) {
    unsigned digit = 0;
    const char lower = toLowerAscii(c);
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower >= 'a' && lower <= 'z') {
      digit = static_cast<unsigned>(lower - 'a') + 10;
    } else {
      return NumberFault::Syntax;
    }
    if (digit >= base) return NumberFault::Syntax;
    n = n * base + digit;
    // Checking after each digit keeps n below 2^32 before the next step, so the 64-bit product
    // cannot wrap.
    if (n > kMax) return NumberFault::Range;
  }
  // Needs the text with its prefix, since an underscore may directly follow that prefix.
  if (underscores && !underscoresWellPlaced(whole)) return NumberFault::Syntax;
  magnitude = n;
  return NumberFault::None;
}

std::string_view numberFaultText(NumberFault fault) {
  return fault == NumberFault::Range ? "value out of range" : "parse error";
}

// Result of one step of the parser.
enum class Step { Continue, Stop, Help, Fault };

// Reads the arguments by reference, so they and the error string must outlive the parser. pos_ is
// the first argument not yet taken, which is where leftOver starts.
class Parser {
 public:
  Parser(const std::vector<std::string>& args, std::string& err) : args_(args), err_(err) {}

  Step next(Flags& flags) {
    if (pos_ >= args_.size()) return Step::Stop;
    const std::string_view arg = args_[pos_];
    // An empty argument or a lone "-" is not consumed, so leftOver will report it.
    if (arg.size() < 2 || arg[0] != '-') return Step::Stop;
    std::size_t hyphens = 1;
    if (arg[1] == '-') {
      hyphens = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        // Stepping past the marker keeps it out of the leftovers: a final "--" is accepted, while
        // "-- x" faults on "x" alone.
        ++pos_;
        return Step::Stop;
      }
    }
    std::string_view name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fault("bad flag syntax: " + std::string(arg));
    }
    ++pos_;

    std::optional<std::string_view> value;
    if (const auto equals = name.find('=', 1); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const FlagDefinition* flag = findFlag(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") return Step::Help;
      return fault("flag provided but not defined: -" + std::string(name));
    }

    if (const auto* field = std::get_if<bool CertificatePolicy::*>(&flag->field)) {
      // The next argument is never taken as a boolean's value. "--skip-certificate-check false"
      // sets the flag to true, then stops at "false", which becomes a leftover.
      if (!value) {
        flags.certificates.*(*field) = true;
        return Step::Continue;
      }
      const auto parsed = parseBool(*value);
      if (!parsed) {
        return fault("invalid boolean value " + quoteText(*value) + " for -" + std::string(name) + ": parse error");
      }
      flags.certificates.*(*field) = *parsed;
      return Step::Continue;
    }

    // The next argument is taken even when it starts with a hyphen, which makes "--seed -3" work.
    // An empty value after "=" counts as given and takes nothing further.
    if (!value && pos_ < args_.size()) value = args_[pos_++];
    if (!value) return fault("flag needs an argument: -" + std::string(name));

    if (const auto* field = std::get_if<std::string Flags::*>(&flag->field)) {
      flags.*(*field) = std::string(*value);
      return Step::Continue;
    }
    const ParsedInt32 parsed = parseInt32(*value);
    if (parsed.fault != NumberFault::None) {
      return fault("invalid value " + quoteText(*value) + " for flag -" + std::string(name) + ": " +
                   std::string(numberFaultText(parsed.fault)));
    }
    if (const auto* optional = std::get_if<std::optional<std::int32_t> Flags::*>(&flag->field)) {
      flags.*(*optional) = parsed.value;
      return Step::Continue;
    }
    // Booleans, strings and optional integers have returned by now, so std::get cannot meet
    // another alternative and throw.
    flags.*std::get<std::int32_t Flags::*>(flag->field) = parsed.value;
    return Step::Continue;
  }

  // After a stop: the arguments no flag took are a fault, since silently
  // dropping them would run with other settings than the user wrote.
  Step leftOver() {
    if (pos_ >= args_.size()) return Step::Stop;
    std::string line = "arguments left over after the flags:";
    for (std::size_t i = pos_; i < args_.size(); ++i) line += " " + quoteText(args_[i]);
    return fault(line);
  }

 private:
  // Returns the step as well, so that a caller can record the line and leave in one statement.
  Step fault(const std::string& line) {
    err_ += line;
    err_ += '\n';
    return Step::Fault;
  }

  const std::vector<std::string>& args_;
  std::string& err_;
  std::size_t pos_ = 0;
};

}  // namespace

// Only one sign is removed; a second one, as in "+-5", reaches parseMagnitude and is a Syntax
// fault.
ParsedInt32 parseInt32(std::string_view text) {
  if (text.empty()) return {0, NumberFault::Syntax};
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  if (const NumberFault fault = parseMagnitude(text, magnitude); fault != NumberFault::None) {
    return {0, fault};
  }
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" gives Range.
  // The negation below is done in 64 bits because 2^31 does not fit in an int32_t.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  if ((!negative && magnitude >= kLimit) || (negative && magnitude > kLimit)) return {0, NumberFault::Range};
  const auto signedValue = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(signedValue), NumberFault::None};
}

std::optional<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") return false;
  return std::nullopt;
}

ParseOutcome parseFlags(const std::vector<std::string>& args, std::string& out, std::string& err) {
  ParseOutcome outcome;
  Parser parser(args, err);
  for (;;) {
    Step step = parser.next(outcome.flags);
    if (step == Step::Continue) continue;
    // leftOver answers Stop when every argument was taken, and only then does the loop end without
    // an exit status.
    if (step == Step::Stop) step = parser.leftOver();
    if (step == Step::Help || step == Step::Fault) {
      customUsage(out);
      outcome.exitStatus = step == Step::Help ? 0 : 2;
      return outcome;
    }
    break;
  }
  // An empty command line passes the loop without a fault, so it is caught here and gets the usage
  // with status 0.
  if (args.empty()) {
    customUsage(out);
    outcome.exitStatus = 0;
  }
  return outcome;
}

}  // namespace quorlix::cli
