/*
 * Lets chosen certificate errors pass during an OpenSSL handshake. The settings travel as a
 * pointer in the SSL_CTX, and the callback finds them again from the store through the SSL and its
 * context.
 */
#include "probe/tls_verify_openssl.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace quorlix::probe {

namespace {

int settingsIndex() {
  // Registered once per process, even with several threads, so that storing and reading use the
  // same slot.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool isSelfSignedError(int error) {
  return error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
}

bool isValidityDateError(int error) {
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

int verifyCallback(int preverified, X509_STORE_CTX* store) {
  if (preverified) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!ssl) return 0;
  const auto* tls = static_cast<const TLSConfig*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), settingsIndex()));
  // Without settings nothing is relaxed and the error stands.
  if (!tls) return 0;
  const int error = X509_STORE_CTX_get_error(store);
  if ((tls->SkipSelfSigned && isSelfSignedError(error)) || (tls->SkipExpired && isValidityDateError(error))) {
    // Cleared so that the handshake's final verify result does not report it.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  return 0;
}

}  // namespace

bool needsCertificateRelaxations(const TLSConfig& tls) {
  // When verification is off altogether, there is no error left to relax.
  return !tls.InsecureSkipVerify && (tls.SkipSelfSigned || tls.SkipExpired);
}

void installCertificateRelaxations(SSL_CTX* ctx, const TLSConfig& tls) {
  // Only the pointer is stored; the cast fits OpenSSL's void* parameter, and the callback reads it
  // back as const.
  SSL_CTX_set_ex_data(ctx, settingsIndex(), const_cast<TLSConfig*>(&tls));
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCallback);
}

}  // namespace quorlix::probe
