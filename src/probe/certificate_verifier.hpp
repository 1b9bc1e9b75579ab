#pragma once
// The one judge of a server's certificate, whatever carried the handshake
// (curl for HTTP/1.1 and HTTP/2, ngtcp2 for HTTP/3): the GnuTLS session's
// peer chain against the process's trust store, the validity dates, and the
// host name. The policy carries the four certificate flags of the command
// line: skipCertificateCheck accepts any certificate; each of the others
// relaxes exactly one class of fault.
#include <string>

#include <gnutls/gnutls.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/trust_store.hpp"

namespace quorlix::probe {

// Every refusal is ErrCertificateRefused and reads "tls: failed to verify
// certificate: " and the fault:
//   "x509: certificate signed by unknown authority"
//   "x509: self-signed certificate is not trusted"
//   "x509: certificate has expired or is not yet valid"
//   "x509: certificate is valid for <names>, not <host>"                        (ErrCertificateDomainMismatch)
//   "x509: certificate is not valid for any names, but wanted to match <host>"  (ErrCertificateDomainMismatch)
//   "no trust store found (looked in <places>): certificates cannot be checked" (ErrNoTrustStore)
// or GnuTLS's own words for any other fault (a bad signature, for instance),
// a malformed or missing certificate. The two classes are the faults whose
// texts vary and that a caller acts on: the client rewords a mismatch, and
// without a trust store no certificate can be checked at all.
// A fault of the chain is reported before one of the dates, and both before
// the name:
//   skipSelfSignedCertificate: a chain ending in a self-signed certificate is
//     judged as if that certificate were trusted;
//   skipExpiredCertificate: no date is checked anywhere in the chain;
//   skipCertificateDomainCheck: the name is not checked.
// host is a DNS name or an IP literal (without brackets).
inline const Error ErrCertificateRefused = Error::fixed("tls: failed to verify certificate");
// The host is in none of the certificate's alternative names; the texts name both.
inline const Error ErrCertificateDomainMismatch = Error::fixed("x509: certificate does not name the host");
inline const Error ErrNoTrustStore = Error::fixed("no trust store found");

Error verifyServerCertificate(gnutls_session_t session, const std::string& host, const CertificatePolicy& policy,
                              const TrustStore& store);

}  // namespace quorlix::probe
