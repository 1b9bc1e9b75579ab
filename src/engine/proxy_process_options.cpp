#include "engine/proxy_process_options.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace quorlix::engine {
namespace {

struct ProxyOption {
  std::string_view name;     // the long name without "--"
  bool takesValue;
  char shortName;
  std::string_view meaning;  // set for the process options only
};

// The proxy's option table (its Linux build: daemon mode, transparent mode,
// TCP Fast Open, fake packets and time-outs compiled in).
constexpr std::array<ProxyOption, 50> kOptions{{
    {"daemon", false, 'D', "daemon mode"},
    {"pidfile", true, 'w', "pid file"},
    {"no-domain", false, 'N', {}},
    {"no-ipv6", false, 'X', {}},
    {"no-udp", false, 'U', {}},
    {"http-connect", false, 'G', {}},
    {"help", false, 'h', {}},
    {"version", false, 'v', {}},
    {"ip", true, 'i', "listen address"},
    {"port", true, 'p', "listen port"},
    {"transparent", false, 'E', {}},
    {"conn-ip", true, 'I', {}},
    {"buf-size", true, 'b', {}},
    {"max-conn", true, 'c', {}},
    {"debug", true, 'x', {}},
    {"tfo", false, 'F', {}},
    {"auto", true, 'A', {}},
    {"auto-mode", true, 'L', {}},
    {"cache-ttl", true, 'u', {}},
    {"timeout", true, 'T', {}},
    {"copy", true, 'B', {}},
    {"cache-dump", true, 'y', {}},
    {"proto", true, 'K', {}},
    {"hosts", true, 'H', {}},
    {"pf", true, 'V', {}},
    {"round", true, 'R', {}},
    {"split", true, 's', {}},
    {"disorder", true, 'd', {}},
    {"oob", true, 'o', {}},
    {"disoob", true, 'q', {}},
    {"fake", true, 'f', {}},
    {"md5sig", false, 'S', {}},
    {"fake-sni", true, 'n', {}},
    {"ttl", true, 't', {}},
    {"fake-data", true, 'l', {}},
    {"fake-offset", true, 'O', {}},
    {"fake-tls-mod", true, 'Q', {}},
    {"oob-data", true, 'e', {}},
    {"mod-http", true, 'M', {}},
    {"tlsrec", true, 'r', {}},
    {"tlsminor", true, 'm', {}},
    {"udp-fake", true, 'a', {}},
    {"def-ttl", true, 'g', {}},
    {"wait-send", false, 'Z', {}},
    {"await-int", true, 'W', {}},
    {"drop-sack", false, 'Y', {}},
    {"protect-path", true, 'P', {}},
    {"ipset", true, 'j', {}},
    {"to-socks5", true, 'C', {}},
    {"comment", true, '#', {}},
}};

bool isProcessOption(const ProxyOption& option) { return !option.meaning.empty(); }

const ProxyOption* exactLong(std::string_view name) {
  const auto it = std::ranges::find(kOptions, name, &ProxyOption::name);
  return it == kOptions.end() ? nullptr : &*it;
}

// What getopt_long makes of a long name: an exact match, else the one option
// it abbreviates; nullptr when unknown or ambiguous.
const ProxyOption* resolveLong(std::string_view name) {
  if (const ProxyOption* exact = exactLong(name)) return exact;
  const ProxyOption* found = nullptr;
  for (const ProxyOption& option : kOptions) {
    if (!option.name.starts_with(name)) continue;
    if (found) return nullptr;
    found = &option;
  }
  return found;
}

// The process option a long name could mean: its exact name, or an
// abbreviation of it that is not exactly another option's name.
const ProxyOption* processOptionForLong(std::string_view name) {
  if (name.empty()) return nullptr;
  if (const ProxyOption* exact = exactLong(name)) return isProcessOption(*exact) ? exact : nullptr;
  for (const ProxyOption& option : kOptions) {
    if (isProcessOption(option) && option.name.starts_with(name)) return &option;
  }
  return nullptr;
}

const ProxyOption* shortOption(char name) {
  const auto it = std::ranges::find(kOptions, name, &ProxyOption::shortName);
  return it == kOptions.end() ? nullptr : &*it;
}

ProcessOptionUse useOf(const ProxyOption& option, std::string written) {
  return ProcessOptionUse{.written = std::move(written),
                          .shortName = fmt::format("-{}", option.shortName),
                          .longName = fmt::format("--{}", option.name),
                          .meaning = std::string(option.meaning)};
}

}  // namespace

std::optional<ProcessOptionUse> findProcessOption(std::span<const std::string> tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "--") break;  // the rest are operands, never options
    if (token.starts_with("--")) {
      const std::string_view body = token.substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      if (const ProxyOption* process = processOptionForLong(name)) return useOf(*process, fmt::format("--{}", name));
      const ProxyOption* option = resolveLong(name);
      if (option && option->takesValue && equals == std::string_view::npos) ++i;  // the next token is its value
      continue;
    }
    if (token.size() < 2 || token[0] != '-') continue;  // an operand, which getopt_long passes over
    for (std::size_t j = 1; j < token.size(); ++j) {
      const ProxyOption* option = shortOption(token[j]);
      if (!option) continue;  // unknown: the proxy refuses the line itself
      if (isProcessOption(*option)) return useOf(*option, fmt::format("-{}", token[j]));
      if (option->takesValue) {
        if (j + 1 == token.size()) ++i;  // the value is the next token
        break;                           // or the rest of this one
      }
    }
  }
  return std::nullopt;
}

std::string processOptionMessage(const ProcessOptionUse& use) {
  return fmt::format(
      "ciadpi not started: the strategy sets the proxy's {} with {} ({}, {}), which this program keeps to itself",
      use.meaning, use.written, use.shortName, use.longName);
}

}  // namespace quorlix::engine
