#include "probe/trust_store.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

namespace quorlix::probe {
namespace {

// Where Linux systems keep their CA bundle: Debian, Ubuntu, OpenWrt, Gentoo;
// Fedora and RHEL 6; openSUSE; OpenELEC; CentOS and RHEL 7; Alpine; Entware,
// which keeps OpenWrt's layout under /opt.
constexpr const char* kSystemFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
    "/opt/etc/ssl/certs/ca-certificates.crt",
};
constexpr const char* kSystemDirectories[] = {"/etc/ssl/certs", "/etc/pki/tls/certs", "/opt/etc/ssl/certs"};

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    auto colon = text.find(':');
    if (colon != 0) parts.emplace_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return parts;
}

std::unique_ptr<TrustStore> loadProcessStore() {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dirs = std::getenv("SSL_CERT_DIR");
  if ((file && *file) || (dirs && *dirs)) {
    std::vector<std::string> files;
    if (file && *file) files.emplace_back(file);
    return TrustStore::load(files, dirs ? splitList(dirs) : std::vector<std::string>{});
  }
  // The first bundle that holds certificates is the system's store; a
  // directory is read only when there is none (it mostly repeats the bundle).
  for (const char* candidate : kSystemFiles) {
    auto store = TrustStore::load({candidate}, {});
    if (store->size() > 0) return store;
  }
  std::vector<std::string> everything(std::begin(kSystemFiles), std::end(kSystemFiles));
  return TrustStore::load(everything, {std::begin(kSystemDirectories), std::end(kSystemDirectories)});
}

}  // namespace

TrustStore::TrustStore() { gnutls_x509_trust_list_init(&list_, 0); }

TrustStore::~TrustStore() {
  if (list_) gnutls_x509_trust_list_deinit(list_, 1);
}

const TrustStore& TrustStore::process() {
  // Never freed: probes on other threads may still use it at exit.
  static const TrustStore* store = loadProcessStore().release();
  return *store;
}

std::unique_ptr<TrustStore> TrustStore::load(const std::vector<std::string>& files,
                                             const std::vector<std::string>& directories) {
  std::unique_ptr<TrustStore> store(new TrustStore());
  for (const auto& f : files) store->addFile(f);
  for (const auto& d : directories) store->addDirectory(d);
  return store;
}

void TrustStore::addFile(const std::string& path) {
  searched_.push_back(path);
  if (!list_) return;
  int added = gnutls_x509_trust_list_add_trust_file(list_, path.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0);
  if (added > 0) size_ += static_cast<unsigned>(added);
}

void TrustStore::addDirectory(const std::string& path) {
  searched_.push_back(path);
  if (!list_) return;
  int added = gnutls_x509_trust_list_add_trust_dir(list_, path.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0);
  if (added > 0) size_ += static_cast<unsigned>(added);
}

}  // namespace quorlix::probe
