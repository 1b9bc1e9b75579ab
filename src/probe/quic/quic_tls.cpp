/*
 * Prepares a GnuTLS client session for one QUIC connection and has the server's certificate judged
 * while the handshake runs. create() stops at the first failing call, and the half-built object
 * then cleans up through its destructor. The owner must call attach() before the handshake,
 * because ngtcp2's helper finds its connection through the binding stored in the session. GnuTLS
 * later calls verifyPeer(), which finds the object through that same binding and leaves the
 * verdict in refusal_.
 */
#include "probe/quic/quic_tls.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "core/error.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/quic/quic_errors.hpp"
#include "probe/trust_store.hpp"

namespace quorlix::probe {

namespace {

// "<call>: <GnuTLS's text>" for the GnuTLS call that failed with rc.
Error gnutlsError(std::string_view call, int rc) {
  return Error::plain(fmt::format("{}: {}", call, gnutls_strerror(rc)));
}

// Certificate credentials without a CA store (the verifier brings its own),
// made once and shared read-only by every session.
Result<gnutls_certificate_credentials_t> sharedCredentials() {
  // Initialised once even when threads race for it. A failed allocation is remembered too, so
  // later calls report the same rc. The credentials are not freed, as sessions hold a pointer to
  // them, not a copy.
  static const auto kMade = []() -> std::pair<gnutls_certificate_credentials_t, int> {
    gnutls_certificate_credentials_t c = nullptr;
    int rc = gnutls_certificate_allocate_credentials(&c);
    return {rc < 0 ? nullptr : c, rc};
  }();
  if (!kMade.first) return fail(gnutlsError("gnutls_certificate_allocate_credentials", kMade.second));
  return kMade.first;
}

bool parseIP(const std::string& host, unsigned char (&bytes)[16], unsigned& size) {
  // IPv4 is tried first: a dotted address gives size 4, ::1 gives 16, and a host name matches
  // neither.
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

}  // namespace

Result<std::unique_ptr<QUICTLSSession>> QUICTLSSession::create(const QUICTLSConfig& config) {
  std::unique_ptr<QUICTLSSession> tls(new QUICTLSSession());
  // Copied because verifyPeer() reads it later, during the handshake. The copy holds only a
  // pointer to the trust store, so a store passed in must outlive the session's handshake.
  tls->config_ = config;
  tls->binding_.self = tls.get();
  auto credentials = sharedCredentials();
  if (!credentials) return fail(credentials.error());

  if (int rc = gnutls_init(&tls->session_, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
      rc < 0) {
    // Keeps the destructor from calling gnutls_deinit on a session that was not set up.
    tls->session_ = nullptr;
    return fail(gnutlsError("gnutls_init", rc));
  }
  if (ngtcp2_crypto_gnutls_configure_client_session(tls->session_) != 0) {
    return fail(Error::plain("ngtcp2_crypto_gnutls_configure_client_session: failed"));
  }
  // QUIC has TLS 1.3 only, without the compatibility mode's fake records.
  if (int rc = gnutls_priority_set_direct(tls->session_, "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE",
                                          nullptr);
      rc < 0) {
    return fail(gnutlsError("gnutls_priority_set_direct", rc));
  }
  if (int rc = gnutls_credentials_set(tls->session_, GNUTLS_CRD_CERTIFICATE, *credentials); rc < 0) {
    return fail(gnutlsError("gnutls_credentials_set", rc));
  }
  gnutls_datum_t h3{reinterpret_cast<unsigned char*>(const_cast<char*>("h3")), 2};
  // Mandatory means that the handshake fails when the server does not agree on h3, instead of
  // going on without a protocol.
  if (int rc = gnutls_alpn_set_protocols(tls->session_, &h3, 1, GNUTLS_ALPN_MANDATORY); rc < 0) {
    return fail(gnutlsError("gnutls_alpn_set_protocols", rc));
  }
  unsigned char ip[16];
  unsigned ipSize = 0;
  // SNI carries host names only, never an IP literal.
  if (!config.serverName.empty() && !parseIP(config.serverName, ip, ipSize)) {
    if (int rc =
            gnutls_server_name_set(tls->session_, GNUTLS_NAME_DNS, config.serverName.data(), config.serverName.size());
        rc < 0) {
      return fail(gnutlsError("gnutls_server_name_set", rc));
    }
  }
  // The pointer has two readers: ngtcp2's helper takes it as an ngtcp2_crypto_conn_ref,
  // verifyPeer() as a Binding. It stays valid because the object lives on the heap and cannot be
  // copied.
  gnutls_session_set_ptr(tls->session_, &tls->binding_);
  gnutls_session_set_verify_function(tls->session_, &QUICTLSSession::verifyPeer);
  return tls;
}

QUICTLSSession::~QUICTLSSession() {
  if (session_) gnutls_deinit(session_);
}

void QUICTLSSession::attach(ngtcp2_crypto_get_conn getConn, void* userData) {
  binding_.ref.get_conn = getConn;
  binding_.ref.user_data = userData;
}

int QUICTLSSession::verifyPeer(gnutls_session_t session) {
  auto* self = static_cast<Binding*>(gnutls_session_get_ptr(session))->self;
  const QUICTLSConfig& config = self->config_;
  const TrustStore& store = config.trust ? *config.trust : TrustStore::process();
  self->refusal_ = verifyServerCertificate(session, config.serverName, config.certificates, store);
  // A nonzero return makes GnuTLS abort the handshake; without a refusal the result is 0 and it
  // goes on.
  return self->refusal_ ? GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR : 0;
}

Error QUICTLSSession::handshakeError(std::uint8_t alert) {
  return Error::plain(fmt::format("gnutls_handshake: TLS alert {}", tlsAlertName(alert)));
}

}  // namespace quorlix::probe
