#pragma once
// The main mode's settings as typed values, made once from the command line
// (cli::validateFlags) and read by every layer below it: the probe lists as
// enumerations in the order the user gave them (repeats kept, since every
// piece is a probe), the four certificate flags as one policy, durations in
// seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix {

enum class HTTPMethod : std::uint8_t { Get, Post, Head, Options };
enum class HTTPVersion : std::uint8_t { HTTP11, HTTP2, HTTP3 };
enum class TLSVersion : std::uint8_t { TLS12, TLS13, Auto };

// The names of the command line, as the dashboard and the reports show
// them: "GET", "1.1", "AUTO".
std::string_view methodName(HTTPMethod method);
std::string_view versionName(HTTPVersion version);
std::string_view versionName(TLSVersion version);

// The value of a name exactly as above; nullopt for anything else.
std::optional<HTTPMethod> methodNamed(std::string_view name);
std::optional<HTTPVersion> httpVersionNamed(std::string_view name);
std::optional<TLSVersion> tlsVersionNamed(std::string_view name);

// The names joined by "+", in order: "1.1+2+3".
std::string joinedNames(std::span<const HTTPMethod> methods);
std::string joinedNames(std::span<const HTTPVersion> versions);
std::string joinedNames(std::span<const TLSVersion> versions);

// The one rule on version pairs: HTTP/3 runs only over TLS 1.3, so it pairs
// with TLS 1.3 or AUTO but never with TLS 1.2.
constexpr bool isValidVersionPair(HTTPVersion http, TLSVersion tls) {
  return !(http == HTTPVersion::HTTP3 && tls == TLSVersion::TLS12);
}

// The pairs of one HTTP and one TLS version that isValidVersionPair allows,
// every piece counted as often as it was given.
std::size_t countValidVersionPairs(std::span<const HTTPVersion> httpVersions, std::span<const TLSVersion> tlsVersions);

// The four certificate flags, each under its flag's name from the parser to
// the verifier (probe/certificate_verifier).
struct CertificatePolicy {
  bool skipCertificateCheck = false;        // --skip-certificate-check: no verification at all
  bool skipCertificateDomainCheck = false;  // --skip-certificate-domain-check: the host need not be named
  bool skipSelfSignedCertificate = false;   // --skip-self-signed-certificate: a self-signed chain top is trusted
  bool skipExpiredCertificate = false;      // --skip-expired-certificate: validity dates are not checked

  friend bool operator==(const CertificatePolicy&, const CertificatePolicy&) = default;
};

// What every probe client of the run is built with.
struct ProbeSettings {
  std::chrono::seconds timeout{0};            // --timeout: one whole exchange
  std::chrono::seconds connectionTimeout{0};  // --connection-timeout: the stream to the proxy, the QUIC handshake
  CertificatePolicy certificates;

  friend bool operator==(const ProbeSettings&, const ProbeSettings&) = default;
};

// The main mode's run, as the command line chose it.
struct RunOptions {
  std::string target;  // a URL or a file name in targets/, as given
  std::vector<HTTPMethod> httpMethods;
  std::vector<HTTPVersion> httpVersions;
  std::vector<TLSVersion> tlsVersions;
  int threads = 0;
  std::string strategiesFile;
  ProbeSettings probe;

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

}  // namespace quorlix
