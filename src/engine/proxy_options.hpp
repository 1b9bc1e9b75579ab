#pragma once
// The proxy's option table and the way its getopt_long reads a strategy's
// tokens against it: which tokens are options, which are the values they
// take, and which are words it passes over and never reads.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::engine {

struct ProxyOption {
  std::string_view name;  // the long name without "--"
  bool takesValue;        // a required value; the proxy has no optional ones
  char shortName;
  std::string_view meaning;  // set for the options about the process only
};

// The proxy's options, in the order of its own table (its Linux build:
// daemon mode, transparent mode, TCP Fast Open, fake packets and time-outs
// compiled in).
std::span<const ProxyOption> proxyOptions();

const ProxyOption* exactLongOption(std::string_view name);
// What getopt_long makes of a long name: an exact match, else the one option
// it abbreviates; nullptr when unknown or ambiguous.
const ProxyOption* resolveLongOption(std::string_view name);
const ProxyOption* shortOption(char name);

// What one token is to getopt_long, which permutes the arguments: it reads
// every option and value wherever they stand and leaves the rest, which the
// proxy never looks at.
enum class TokenRole {
  Options,       // "--name", "--name=value", "-x" or a cluster "-xyvalue"
  Value,         // the value of the option before it
  Operand,       // a word that is neither ("split", "#", "-"): passed over
  EndOfOptions,  // "--", which ends the options
  AfterEnd,      // a token after "--": passed over
};

// The role of each token, in order. An unknown option is read as an option
// (the proxy refuses the line itself) and takes no value.
std::vector<TokenRole> readTokenRoles(std::span<const std::string> tokens);

}  // namespace quorlix::engine
