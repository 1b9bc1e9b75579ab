#pragma once
// The command-line settings a main-mode run needs, handed down as plain values.
#include <string>

namespace quorlix::engine {

struct RunSettings {
  // The list flags as given, pieces joined by "+".
  std::string HTTPMethod{};
  std::string HTTPVersion{};
  std::string TLSVersion{};
  int Threads = 1;
  // For the probe client.
  int ConnectionTimeout = 0;  // seconds
  int Timeout = 0;            // seconds
  bool SkipCertificateDomainCheck = false;
  bool SkipSelfSignedCertificate = false;
  bool SkipExpiredCertificate = false;
  bool SkipCertificateCheck = false;
};

}  // namespace quorlix::engine
