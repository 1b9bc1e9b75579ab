/*
 * Holds the proxy's option table and sorts a strategy's tokens by the role they play against it.
 * readTokenRoles walks the tokens from left to right and works out, for each token of options,
 * whether the next token is its value. Long names are looked up through resolveLongOption,
 * clusters of short ones letter by letter through shortOption. The table is constant, and the
 * lookups return pointers into it, so a found option stays valid and is not the caller's to free.
 */
#include "engine/proxy_options.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::engine {
namespace {

// ciadpi 17.3's `options` table, entry by entry; `has_arg` is 0 or 1
// (required) throughout.
constexpr std::array<ProxyOption, 50> kOptions{{
    {"daemon", false, 'D', "daemon mode"},
    {"pidfile", true, 'w', "pid file"},
    {"no-domain", false, 'N', {}},
    {"no-ipv6", false, 'X', {}},
    {"no-udp", false, 'U', {}},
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
    {"cache-file", true, 'y', {}},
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
    {"connect-to", true, 'C', {}},
    {"comment", true, '#', {}},
    {"cache-merge", true, '/', {}},
}};

// True when a cluster of short options ("-NUi", "-s1") takes the next token
// as a value: its first option that takes one is its last character.
bool clusterTakesNextToken(std::string_view cluster) {
  // The scan starts behind the dash and passes over unknown letters. The first option that takes a
  // value settles the answer, because the rest of the token belongs to it: in "-s1N" the N is part
  // of the value of s, not an option, and the next token stays free.
  for (std::size_t j = 1; j < cluster.size(); ++j) {
    const ProxyOption* option = shortOption(cluster[j]);
    if (option && option->takesValue) return j + 1 == cluster.size();
  }
  return false;
}

}  // namespace

std::span<const ProxyOption> proxyOptions() { return kOptions; }

const ProxyOption* exactLongOption(std::string_view name) {
  const auto it = std::ranges::find(kOptions, name, &ProxyOption::name);
  return it == kOptions.end() ? nullptr : &*it;
}

const ProxyOption* resolveLongOption(std::string_view name) {
  // The exact match has to come first: "ip" also begins "ipset" and "auto" also begins
  // "auto-mode", so the prefix search alone would find two options and give nullptr.
  if (const ProxyOption* exact = exactLongOption(name)) return exact;
  const ProxyOption* found = nullptr;
  for (const ProxyOption& option : kOptions) {
    if (!option.name.starts_with(name)) continue;
    // A second match makes the abbreviation ambiguous. "po" fits only "port" and resolves, while
    // "p" fits "pidfile" and then "port" and gives nullptr. An empty name fits every entry, so it
    // ends here too.
    if (found) return nullptr;
    found = &option;
  }
  return found;
}

const ProxyOption* shortOption(char name) {
  // Case counts: 'd' finds "disorder" and 'D' finds "daemon".
  const auto it = std::ranges::find(kOptions, name, &ProxyOption::shortName);
  return it == kOptions.end() ? nullptr : &*it;
}

std::vector<TokenRole> readTokenRoles(std::span<const std::string> tokens) {
  // There is one role per token, so callers can use the same index for both lists.
  std::vector<TokenRole> roles(tokens.size(), TokenRole::AfterEnd);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "--") {
      roles[i] = TokenRole::EndOfOptions;
      break;  // the rest stay AfterEnd
    }
    // The length is tested first, so token[0] is not read from an empty token.
    if (token.size() < 2 || token[0] != '-') {
      roles[i] = TokenRole::Operand;
      continue;
    }
    roles[i] = TokenRole::Options;
    // When this becomes true, the loop also steps over the next token, which is then not judged by
    // its looks. In "--ttl", "--", "-N" the "--" is the value of --ttl, so it does not end the
    // options and "-N" is still read as one.
    bool valueFollows = false;
    if (token.starts_with("--")) {
      const std::string_view body = token.substr(2);
      const std::size_t equals = body.find('=');
      // Without "=", equals is npos and substr takes the whole body. "--ttl=5" looks up "ttl" and
      // already holds its value, while "--ttl" alone claims the next token.
      const ProxyOption* option = resolveLongOption(body.substr(0, equals));
      valueFollows = option && option->takesValue && equals == std::string_view::npos;
    } else {
      valueFollows = clusterTakesNextToken(token);
    }
    // The value is the next token whatever it looks like ("--fake-data -p").
    if (valueFollows && i + 1 < tokens.size()) roles[++i] = TokenRole::Value;
  }
  return roles;
}

}  // namespace quorlix::engine
