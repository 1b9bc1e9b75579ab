#pragma once
// The CA certificates that server certificates are checked against, loaded
// once per process and shared read-only by every probe of every HTTP version.
#include <memory>
#include <string>
#include <vector>

#include <gnutls/x509.h>

namespace quorlix::probe {

class TrustStore {
 public:
  // The process's store, loaded on first use. SSL_CERT_FILE and SSL_CERT_DIR
  // (a colon-separated list), the usual names for a CA store, replace the
  // system locations when set; otherwise the first CA bundle file of the
  // usual system places that holds certificates, else the usual directories.
  static const TrustStore& process();
  // A store from exactly these files and directories (tests, benchmarks).
  static std::unique_ptr<TrustStore> load(const std::vector<std::string>& files,
                                          const std::vector<std::string>& directories);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  gnutls_x509_trust_list_t list() const { return list_; }
  // Certificates loaded; 0 when no store was found.
  unsigned size() const { return size_; }
  // Every place that was looked at, in order.
  const std::vector<std::string>& searched() const { return searched_; }

 private:
  TrustStore();
  void addFile(const std::string& path);
  void addDirectory(const std::string& path);

  gnutls_x509_trust_list_t list_ = nullptr;
  unsigned size_ = 0;
  std::vector<std::string> searched_;
};

}  // namespace quorlix::probe
