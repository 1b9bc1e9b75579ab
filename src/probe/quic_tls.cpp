/*
 * Sets up a GnuTLS client session for one QUIC connection and verifies the server's certificate
 * itself, against CA stores cached for the whole process. New() fetches the store for the
 * configured CA file and directory, builds the session on it and registers verifyPeer(). attach()
 * has to run before the handshake, as ngtcp2's helper reaches the connection through the binding.
 * During the handshake verifyPeer() drops the faults the configuration tolerates and words the
 * rest into refusal_. handshakeError() then prefers that text to the bare TLS alert.
 */
#include "probe/quic_tls.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <map>
#include <utility>
#include <mutex>
#include <vector>

#include "probe/quic_errors.hpp"

namespace quorlix::probe {

// A trust store, loaded once per CA source and shared read-only by the
// sessions (GnuTLS allows that): parsing the system store for every probe
// would cost more than the handshake.
struct QUICTLSSession::Credentials {
  // Sessions keep a pointer to these credentials, not a copy, so they must live until the
  // session's gnutls_deinit.
  gnutls_certificate_credentials_t native = nullptr;
  ~Credentials() {
    // Null when the allocation itself failed; trustStore() drops such an object on its error
    // return.
    if (native) gnutls_certificate_free_credentials(native);
  }
};

namespace {

Error gnutlsError(std::string_view op, int rc) { return Error::plain(fmt::format("tls: {}: {}", op, gnutls_strerror(rc))); }

Result<std::shared_ptr<QUICTLSSession::Credentials>> trustStore(const std::string& caFile, const std::string& caDir) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, std::shared_ptr<QUICTLSSession::Credentials>> stores;
  // Held while the store loads, so a second caller for the same CA source waits and then finds it
  // in the map instead of parsing it again. Callers for other sources wait as well.
  std::lock_guard lock(mutex);
  auto key = std::make_pair(caFile, caDir);
  // A hit returns the store as it was first loaded: later changes to the CA file or directory go
  // unnoticed while the process runs.
  if (auto found = stores.find(key); found != stores.end()) return found->second;
  auto store = std::make_shared<QUICTLSSession::Credentials>();
  if (int rc = gnutls_certificate_allocate_credentials(&store->native); rc < 0) {
    return fail(gnutlsError("credentials", rc));
  }
  // The system store serves only when neither source is given. A file and a directory together add
  // up in one store, without the system's CAs.
  if (caFile.empty() && caDir.empty()) {
    if (int rc = gnutls_certificate_set_x509_system_trust(store->native); rc < 0) {
      return fail(gnutlsError("system trust store", rc));
    }
  }
  if (!caFile.empty()) {
    if (int rc = gnutls_certificate_set_x509_trust_file(store->native, caFile.c_str(), GNUTLS_X509_FMT_PEM); rc < 0) {
      return fail(gnutlsError("CA file " + caFile, rc));
    }
  }
  if (!caDir.empty()) {
    if (int rc = gnutls_certificate_set_x509_trust_dir(store->native, caDir.c_str(), GNUTLS_X509_FMT_PEM); rc < 0) {
      return fail(gnutlsError("CA directory " + caDir, rc));
    }
  }
  // Reached only after every load succeeded. A failed load returns earlier and leaves no entry, so
  // the next call tries again.
  stores.emplace(key, store);
  return store;
}

bool parseIP(const std::string& host, unsigned char (&bytes)[16], unsigned& size) {
  // The order decides the size: a dotted IPv4 address stops here with 4 bytes, ::1 goes on to the
  // IPv6 attempt and fills 16, and a host name fails both.
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) {
    size = 4;
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) {
    size = 16;
    return true;
  }
  return false;
}

// The DNS names and IP addresses the peer's certificate is valid for.
std::vector<std::string> certificateNames(gnutls_session_t session) {
  std::vector<std::string> names;
  unsigned count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
  // Without a peer certificate the list stays empty, which describeRefusal() words as "not valid
  // for any names".
  if (!chain || count == 0) return names;
  gnutls_x509_crt_t cert = nullptr;
  if (gnutls_x509_crt_init(&cert) < 0) return names;
  // The first entry of the chain is the server's own certificate; the others are its issuers and
  // say nothing about the host.
  if (gnutls_x509_crt_import(cert, &chain[0], GNUTLS_X509_FMT_DER) >= 0) {
    for (unsigned i = 0;; ++i) {
      char value[256];
      // Goes in as the buffer's capacity and comes back as the name's length, so it has to be
      // reset for each entry.
      size_t size = sizeof value;
      int type = gnutls_x509_crt_get_subject_alt_name(cert, i, value, &size, nullptr);
      if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
      if (type == GNUTLS_SAN_DNSNAME) {
        names.emplace_back(value, size);
      } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
        // The certificate holds an address as raw bytes, 4 or 16 of them, so it is turned into
        // text for the message. Other name types and lengths are passed over.
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(size == 4 ? AF_INET : AF_INET6, value, text, sizeof text);
        names.emplace_back(text);
      }
    }
  }
  gnutls_x509_crt_deinit(cert);
  return names;
}

}  // namespace

Result<std::unique_ptr<QUICTLSSession>> QUICTLSSession::New(const QUICTLSConfig& config) {
  std::unique_ptr<QUICTLSSession> tls(new QUICTLSSession());
  // verifyPeer() and describeRefusal() read this copy during the handshake, after New() has
  // returned.
  tls->config_ = config;
  tls->binding_.self = tls.get();
  auto store = trustStore(config.CAFile, config.CADirectory);
  if (!store) return fail(store.error());
  // Shares ownership of the store, which keeps the credentials alive for as long as this object
  // exists.
  tls->credentials_ = *store;

  if (int rc = gnutls_init(&tls->session_, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
      rc < 0) {
    // The destructor tests this pointer, so a failed init must leave it null.
    tls->session_ = nullptr;
    return fail(gnutlsError("init", rc));
  }
  if (ngtcp2_crypto_gnutls_configure_client_session(tls->session_) != 0) {
    return fail(Error::plain("tls: QUIC session setup failed"));
  }
  // QUIC has TLS 1.3 only, without the compatibility mode's fake records.
  if (int rc = gnutls_priority_set_direct(tls->session_, "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE",
                                          nullptr);
      rc < 0) {
    return fail(gnutlsError("priority", rc));
  }
  // Must follow the trustStore() call, since GnuTLS stores the pointer given here and uses its CAs
  // when verifyPeer() runs.
  if (int rc = gnutls_credentials_set(tls->session_, GNUTLS_CRD_CERTIFICATE, tls->credentials_->native); rc < 0) {
    return fail(gnutlsError("credentials", rc));
  }
  gnutls_datum_t h3{reinterpret_cast<unsigned char*>(const_cast<char*>("h3")), 2};
  // With the mandatory flag the handshake fails if the server does not agree on h3; the 2 above is
  // the length of that name.
  if (int rc = gnutls_alpn_set_protocols(tls->session_, &h3, 1, GNUTLS_ALPN_MANDATORY); rc < 0) {
    return fail(gnutlsError("ALPN", rc));
  }
  unsigned char ip[16];
  unsigned ipSize = 0;
  // SNI carries host names only, never an IP literal.
  if (!config.ServerName.empty() && !parseIP(config.ServerName, ip, ipSize)) {
    if (int rc = gnutls_server_name_set(tls->session_, GNUTLS_NAME_DNS, config.ServerName.data(),
                                        config.ServerName.size());
        rc < 0) {
      return fail(gnutlsError("server name", rc));
    }
  }
  // Both ngtcp2's helper and verifyPeer() read this pointer, each as its own type. The object is
  // on the heap, so the address stays the same when the unique_ptr is returned.
  gnutls_session_set_ptr(tls->session_, &tls->binding_);
  gnutls_session_set_verify_function(tls->session_, &QUICTLSSession::verifyPeer);
  return tls;
}

QUICTLSSession::~QUICTLSSession() {
  // Runs before the members are destroyed, so credentials_ still exists while GnuTLS takes the
  // session down.
  if (session_) gnutls_deinit(session_);
}

void QUICTLSSession::attach(ngtcp2_crypto_get_conn getConn, void* userData) {
  binding_.ref.get_conn = getConn;
  binding_.ref.user_data = userData;
}

int QUICTLSSession::verifyPeer(gnutls_session_t session) {
  auto* self = static_cast<Binding*>(gnutls_session_get_ptr(session))->self;
  const QUICTLSConfig& config = self->config_;
  if (config.InsecureSkipVerify) return 0;

  gnutls_typed_vdata_st checks[2] = {};
  unsigned char ip[16];
  unsigned ipSize = 0;
  // An IP literal is compared with the certificate's address entries, any other name with its DNS
  // names. The size 0 below tells GnuTLS that the text ends at its NUL.
  if (parseIP(config.ServerName, ip, ipSize)) {
    checks[0] = {GNUTLS_DT_IP_ADDRESS, ip, ipSize};
  } else {
    checks[0] = {GNUTLS_DT_DNS_HOSTNAME,
                 reinterpret_cast<unsigned char*>(const_cast<char*>(config.ServerName.c_str())), 0};
  }
  // Asks for a certificate meant for TLS servers; one restricted to another purpose is reported as
  // a fault.
  checks[1] = {GNUTLS_DT_KEY_PURPOSE_OID,
               reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0};
  unsigned status = 0;
  // A negative rc means that the check could not be carried out, and the handshake is refused.
  // Faults of the certificate do not show up here but as bits in status.
  if (int rc = gnutls_certificate_verify_peers(session, checks, 2, &status); rc < 0) {
    self->refusal_ = fmt::format("tls: failed to verify certificate: {}", gnutls_strerror(rc));
    return GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
  }
  // GNUTLS_CERT_INVALID accompanies the specific fault bits, so it is taken out before the
  // tolerated ones. An expired certificate gives INVALID and EXPIRED; with SkipExpired both are
  // gone and the handshake goes on. If its signer is unknown too, SIGNER_NOT_FOUND remains and it
  // is refused.
  unsigned faults = status & ~static_cast<unsigned>(GNUTLS_CERT_INVALID);
  if (config.SkipDomainCheck) faults &= ~static_cast<unsigned>(GNUTLS_CERT_UNEXPECTED_OWNER);
  if (config.SkipExpired) faults &= ~static_cast<unsigned>(GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED);
  if (config.SkipSelfSigned) faults &= ~static_cast<unsigned>(GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA);
  if (status == 0 || faults == 0) return 0;
  // Gets the remaining faults, not status, so the message does not blame a fault the configuration
  // tolerates.
  self->refusal_ = self->describeRefusal(faults);
  return GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
}

// Worded like the usual X.509 messages, the chain's fault before the name's.
std::string QUICTLSSession::describeRefusal(unsigned status) const {
  std::string reason;
  // The first match decides: a certificate that is both expired and issued for another host is
  // reported as expired only.
  if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA)) {
    reason = "x509: certificate signed by unknown authority";
  } else if (status & (GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED)) {
    reason = "x509: certificate has expired or is not yet valid";
  } else if (status & GNUTLS_CERT_UNEXPECTED_OWNER) {
    auto names = certificateNames(session_);
    reason = names.empty() ? fmt::format("x509: certificate is not valid for any names, but wanted to match {}",
                                         config_.ServerName)
                           : fmt::format("x509: certificate is valid for {}, not {}", fmt::join(names, ", "),
                                         config_.ServerName);
  } else {
    gnutls_datum_t text{};
    // GnuTLS allocates the text, so it is copied into the string and then released with
    // gnutls_free. If no text comes back, the bits are printed in hex, 0x20 for the value 32.
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0 && text.data) {
      reason = std::string(reinterpret_cast<char*>(text.data), text.size);
      gnutls_free(text.data);
    } else {
      reason = fmt::format("x509: verification status 0x{:x}", status);
    }
  }
  return "tls: failed to verify certificate: " + reason;
}

Error QUICTLSSession::handshakeError(std::uint8_t alert) const {
  // When verifyPeer() refused the certificate, its text names the cause; the alert alone would
  // give only a general name.
  if (!refusal_.empty()) return Error::plain(refusal_);
  return Error::plain(fmt::format("CRYPTO_ERROR (local): tls: {}", tlsAlertName(alert)));
}

}  // namespace quorlix::probe
