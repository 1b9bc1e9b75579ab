#pragma once
// The proxy's options that decide about its process rather than its
// strategy: where it listens, whether it daemonises, where it writes its pid.
// A strategy line that carries one would take the copy out of the pool's
// hands, so such a line is refused before any copy is started.
#include <optional>
#include <span>
#include <string>

namespace quorlix::engine {

struct ProcessOptionUse {
  std::string written;    // as the line wrote it: "--po", "-i", "--ip"
  std::string shortName;  // "-p"
  std::string longName;   // "--port"
  std::string meaning;    // "listen port"
};

// The first process option among a strategy's tokens, read the way the
// proxy's getopt_long reads them: long names with "=value" or a separate
// value, abbreviations of long names, clusters of short options with attached
// values ("-NUi0.0.0.0"), values that look like options ("--fake-data -p"),
// and "--" ending the options. Abbreviations that could only mean a process
// option in some build of the proxy ("--i", "--p") count as one as well; the
// current proxy refuses them as ambiguous anyway.
std::optional<ProcessOptionUse> findProcessOption(std::span<const std::string> tokens);

// The error of the one failed result a refused strategy gets.
std::string processOptionMessage(const ProcessOptionUse& use);

}  // namespace quorlix::engine
