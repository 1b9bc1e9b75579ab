/*
 * Translates the probe enumerations to their command-line names and back, and builds the joined
 * lists and the pair count from them. One constexpr table per enumeration serves both directions,
 * so a name that is printed is also a name that is accepted. The public functions only choose the
 * table; nameIn and valueIn search it.
 */
#include "core/run_options.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorlix {
namespace {

// N must equal the number of entries listed: a larger one compiles, but pads the table with pairs
// whose name is empty, and valueIn would then find an empty name.
template <typename Value, std::size_t N>
using NameTable = std::array<std::pair<Value, std::string_view>, N>;

constexpr NameTable<HTTPMethod, 4> kMethodNames{{{HTTPMethod::Get, "GET"},
                                                 {HTTPMethod::Post, "POST"},
                                                 {HTTPMethod::Head, "HEAD"},
                                                 {HTTPMethod::Options, "OPTIONS"}}};
constexpr NameTable<HTTPVersion, 3> kHTTPVersionNames{
    {{HTTPVersion::HTTP11, "1.1"}, {HTTPVersion::HTTP2, "2"}, {HTTPVersion::HTTP3, "3"}}};
constexpr NameTable<TLSVersion, 3> kTLSVersionNames{
    {{TLSVersion::TLS12, "1.2"}, {TLSVersion::TLS13, "1.3"}, {TLSVersion::Auto, "AUTO"}}};

template <typename Value, std::size_t N>
std::string_view nameIn(const NameTable<Value, N>& table, Value value) {
  for (const auto& [entry, name] : table) {
    if (entry == value) return name;
  }
  // A value outside the table gives an empty view, so a new enumerator needs its table entry too.
  return {};
}

template <typename Value, std::size_t N>
std::optional<Value> valueIn(const NameTable<Value, N>& table, std::string_view name) {
  for (const auto& [entry, entryName] : table) {
    // The comparison is exact: "GET" gives Get, while "get" finds nothing.
    if (entryName == name) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string_view methodName(HTTPMethod method) { return nameIn(kMethodNames, method); }
std::string_view versionName(HTTPVersion version) { return nameIn(kHTTPVersionNames, version); }
std::string_view versionName(TLSVersion version) { return nameIn(kTLSVersionNames, version); }

std::optional<HTTPMethod> methodNamed(std::string_view name) { return valueIn(kMethodNames, name); }
std::optional<HTTPVersion> httpVersionNamed(std::string_view name) { return valueIn(kHTTPVersionNames, name); }
std::optional<TLSVersion> tlsVersionNamed(std::string_view name) { return valueIn(kTLSVersionNames, name); }

std::string joinedNames(std::span<const HTTPMethod> methods) {
  std::string out;
  // An empty `out` marks the first name, which gets no separator: Get and Post give "GET+POST",
  // and an empty list gives an empty string.
  for (const HTTPMethod method : methods) out.append(out.empty() ? "" : "+").append(methodName(method));
  return out;
}

std::string joinedNames(std::span<const HTTPVersion> versions) {
  std::string out;
  for (const HTTPVersion version : versions) out.append(out.empty() ? "" : "+").append(versionName(version));
  return out;
}

std::string joinedNames(std::span<const TLSVersion> versions) {
  std::string out;
  for (const TLSVersion version : versions) out.append(out.empty() ? "" : "+").append(versionName(version));
  return out;
}

// Tries each combination: 1.1 and 3 with 1.2 and AUTO give 3 pairs of 4, and with the 3 listed
// twice 4 of 6.
std::size_t countValidVersionPairs(std::span<const HTTPVersion> httpVersions, std::span<const TLSVersion> tlsVersions) {
  std::size_t pairs = 0;
  for (const HTTPVersion http : httpVersions) {
    for (const TLSVersion tls : tlsVersions) {
      if (isValidVersionPair(http, tls)) ++pairs;
    }
  }
  return pairs;
}

}  // namespace quorlix
