#pragma once
// TLS 1.3 for one QUIC connection, on GnuTLS through ngtcp2's crypto helper:
// ALPN "h3" alone, SNI for a host name, and the server's certificate judged
// during the handshake by the verifier that HTTP/1.1 and HTTP/2 use too.
#include <cstdint>
#include <memory>
#include <string>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/trust_store.hpp"

namespace quorlix::probe {

struct QUICTLSConfig {
  std::string serverName;             // SNI (host names only) and the name verified
  CertificatePolicy certificates;     // handed to the verifier as it is
  const TrustStore* trust = nullptr;  // nullptr: the process's store
};

class QUICTLSSession {
 public:
  // A client session ready for ngtcp2; fails with the GnuTLS or ngtcp2 call
  // that failed and its text ("gnutls_init: ...").
  static Result<std::unique_ptr<QUICTLSSession>> create(const QUICTLSConfig& config);
  ~QUICTLSSession();
  QUICTLSSession(const QUICTLSSession&) = delete;
  QUICTLSSession& operator=(const QUICTLSSession&) = delete;

  gnutls_session_t native() const { return session_; }
  // Tells the crypto helper how to reach the ngtcp2 connection.
  void attach(ngtcp2_crypto_get_conn getConn, void* userData);
  // The verification fault when verification refused the server's
  // certificate during the handshake; none otherwise.
  const Error& verificationRefusal() const { return refusal_; }
  // Why GnuTLS ended the handshake, given the TLS alert it sent:
  // "gnutls_handshake: TLS alert <alert>".
  static Error handshakeError(std::uint8_t alert);

 private:
  QUICTLSSession() = default;
  static int verifyPeer(gnutls_session_t session);

  // First member, so that the pointer GnuTLS holds is also an ngtcp2_crypto_conn_ref.
  struct Binding {
    ngtcp2_crypto_conn_ref ref{};
    QUICTLSSession* self = nullptr;
  } binding_;
  QUICTLSConfig config_;
  gnutls_session_t session_ = nullptr;
  Error refusal_;  // set when verification refused the peer
};

}  // namespace quorlix::probe
