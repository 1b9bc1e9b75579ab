/*
 * Judges the certificate chain of a finished TLS handshake and returns an empty Error to accept
 * it. The peer's chain is parsed and checked against the trust store, which yields a set of GnuTLS
 * fault bits; if the policy allows it, a chain with a self-signed top is checked a second time
 * against a list holding just that top. The remaining bits are then read in a fixed order, signer
 * first, dates last, and the host name is compared once none is left.
 */
#include "probe/certificate_verifier.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/trust_store.hpp"

namespace quorlix::probe {
namespace {

// Bits that lead to the second check of a self-signed chain and, if they remain, to the refusals
// about an unknown signer.
constexpr unsigned kSignerFaults = GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA;
constexpr unsigned kDateFaults = GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED;

Error refusal(const Error& fault) { return detail(ErrCertificateRefused, fault); }

Error refusal(std::string_view reason) { return refusal(Error::plain(std::string(reason))); }

// The peer's chain as parsed certificates, freed with the object.
class PeerChain {
 public:
  // Certificates keep the order in which the server sent them, so front() is the server's own and
  // back() the top. The raw data belongs to the session; the parsed certificates belong to this
  // object, including those read before a malformed one ends the loop.
  explicit PeerChain(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* raw = gnutls_certificate_get_peers(session, &count);
    for (unsigned i = 0; raw && i < count; ++i) {
      gnutls_x509_crt_t cert = nullptr;
      if (gnutls_x509_crt_init(&cert) < 0) break;
      if (gnutls_x509_crt_import(cert, &raw[i], GNUTLS_X509_FMT_DER) < 0) {
        gnutls_x509_crt_deinit(cert);
        parseFailed_ = true;
        break;
      }
      certs_.push_back(cert);
    }
  }
  ~PeerChain() {
    for (auto* c : certs_) gnutls_x509_crt_deinit(c);
  }
  // A copy would hold the same handles and free them a second time.
  PeerChain(const PeerChain&) = delete;
  PeerChain& operator=(const PeerChain&) = delete;

  bool parseFailed() const { return parseFailed_; }
  std::vector<gnutls_x509_crt_t>& certs() { return certs_; }

 private:
  std::vector<gnutls_x509_crt_t> certs_;
  bool parseFailed_ = false;
};

// Matching issuer and subject fields are not enough, since anyone can write them; the signature
// must also verify with the certificate's own key. Of the resulting status only the signature bit
// counts.
bool isSelfSigned(gnutls_x509_crt_t cert) {
  if (!gnutls_x509_crt_check_issuer(cert, cert)) return false;
  unsigned status = 0;
  // Its own key verifies its signature; no other check is wanted here.
  return gnutls_x509_crt_verify(cert, &cert, 1,
                                GNUTLS_VERIFY_DISABLE_TIME_CHECKS | GNUTLS_VERIFY_DISABLE_TRUSTED_TIME_CHECKS |
                                    GNUTLS_VERIFY_ALLOW_X509_V1_CA_CRT | GNUTLS_VERIFY_ALLOW_SIGN_WITH_SHA1,
                                &status) == 0 &&
         (status & GNUTLS_CERT_SIGNATURE_FAILURE) == 0;
}

// Checks the chain for use by a TLS server and returns the fault bits, 0 for none. No host name is
// passed in, so the name is left to checkName.
unsigned chainStatus(gnutls_x509_trust_list_t list, std::vector<gnutls_x509_crt_t>& chain, unsigned flags) {
  gnutls_typed_vdata_st purpose{GNUTLS_DT_KEY_PURPOSE_OID,
                                reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0};
  unsigned status = 0;
  if (gnutls_x509_trust_list_verify_crt2(list, chain.data(), static_cast<unsigned>(chain.size()), &purpose, 1, flags,
                                         &status, nullptr) < 0) {
    // A failure of the call itself becomes fault bits too; otherwise status could still be 0 and
    // read as a good chain.
    return GNUTLS_CERT_INVALID | GNUTLS_CERT_SIGNER_NOT_FOUND;
  }
  return status;
}

// The chain judged as if its self-signed top were trusted: the signer faults
// that the top's being unknown caused go, every other fault stays.
unsigned statusTrustingTop(std::vector<gnutls_x509_crt_t>& chain, unsigned flags) {
  gnutls_x509_trust_list_t own = nullptr;
  gnutls_x509_crt_t top = nullptr;
  gnutls_datum_t der{};
  // Starts as a failure, so a step that fails below leaves the chain untrusted.
  unsigned status = GNUTLS_CERT_INVALID | GNUTLS_CERT_SIGNER_NOT_FOUND;
  if (gnutls_x509_trust_list_init(&own, 0) < 0) return status;
  // The list gets its own copy of the top, made through DER, because it frees its certificates
  // when it is destroyed; given chain.back() itself, PeerChain would free the same handle again.
  if (gnutls_x509_crt_export2(chain.back(), GNUTLS_X509_FMT_DER, &der) >= 0 && gnutls_x509_crt_init(&top) >= 0 &&
      gnutls_x509_crt_import(top, &der, GNUTLS_X509_FMT_DER) >= 0 &&
      gnutls_x509_trust_list_add_cas(own, &top, 1, 0) == 1) {
    top = nullptr;  // owned by the list now
    // A version 1 certificate cannot carry the extension that marks a CA, so the flag is needed
    // for such a top to count as a signer.
    status = chainStatus(own, chain, flags | GNUTLS_VERIFY_ALLOW_X509_V1_CA_CRT);
  }
  if (top) gnutls_x509_crt_deinit(top);
  gnutls_free(der.data);
  gnutls_x509_trust_list_deinit(own, 1);
  return status;
}

std::vector<std::string> certificateNames(gnutls_x509_crt_t cert) {
  std::vector<std::string> names;
  for (unsigned i = 0;; ++i) {
    char value[256];
    size_t size = sizeof value;
    int type = gnutls_x509_crt_get_subject_alt_name(cert, i, value, &size, nullptr);
    if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
    // IP addresses come as raw bytes, 4 or 16 of them, and are turned into text for the message.
    // Other kinds of name are passed over, as is one too long for the buffer, whose negative code
    // matches neither branch.
    if (type == GNUTLS_SAN_DNSNAME) {
      names.emplace_back(value, size);
    } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(size == 4 ? AF_INET : AF_INET6, value, text, sizeof text);
      names.emplace_back(text);
    }
  }
  return names;
}

// A certificate names its host through its alternative names only; the
// subject's common name does not count (it is not meant for that).
Error checkName(gnutls_x509_crt_t leaf, const std::string& host) {
  auto names = certificateNames(leaf);
  // Returning here also keeps GnuTLS's host name check from falling back to the common name, as it
  // can for a certificate without alternative names.
  if (names.empty()) {
    return refusal(classed(ErrCertificateDomainMismatch,
                           fmt::format("x509: certificate is not valid for any names, but wanted to match {}", host)));
  }
  unsigned char ip[16];
  bool matches = false;
  // A literal address is compared as bytes with the certificate's IP entries; whatever parses as
  // neither family is treated as a DNS name.
  if (inet_pton(AF_INET, host.c_str(), ip) == 1) {
    matches = gnutls_x509_crt_check_ip(leaf, ip, 4, 0) != 0;
  } else if (inet_pton(AF_INET6, host.c_str(), ip) == 1) {
    matches = gnutls_x509_crt_check_ip(leaf, ip, 16, 0) != 0;
  } else {
    matches = gnutls_x509_crt_check_hostname2(leaf, host.c_str(), 0) != 0;
  }
  if (matches) return {};
  return refusal(classed(ErrCertificateDomainMismatch,
                         fmt::format("x509: certificate is valid for {}, not {}", fmt::join(names, ", "), host)));
}

std::string statusText(unsigned status) {
  gnutls_datum_t text{};
  std::string out;
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0 && text.data) {
    out.assign(reinterpret_cast<char*>(text.data), text.size);
    gnutls_free(text.data);
  } else {
    out = fmt::format("verification status 0x{:x}", status);
  }
  return out;
}

}  // namespace

Error verifyServerCertificate(gnutls_session_t session, const std::string& host, const CertificatePolicy& policy,
                              const TrustStore& store) {
  if (policy.skipCertificateCheck) return {};
  if (gnutls_certificate_type_get(session) != GNUTLS_CRT_X509) return refusal("the server sent no X.509 certificate");
  PeerChain chain(session);
  if (chain.parseFailed()) return refusal("x509: malformed certificate");
  if (chain.certs().empty()) return refusal("the server sent no certificate");
  auto& certs = chain.certs();

  const unsigned flags =
      policy.skipExpiredCertificate ? GNUTLS_VERIFY_DISABLE_TIME_CHECKS | GNUTLS_VERIFY_DISABLE_TRUSTED_TIME_CHECKS : 0;
  unsigned status = chainStatus(store.list(), certs, flags);
  // Needs all three: a signer fault, the policy's consent and a self-signed last certificate. The
  // new status replaces the old one entirely.
  if ((status & kSignerFaults) && policy.skipSelfSignedCertificate && isSelfSigned(certs.back())) {
    status = statusTrustingTop(certs, flags);
  }
  status &= ~static_cast<unsigned>(GNUTLS_CERT_INVALID);
  if (status & kSignerFaults) {
    // With an empty store no signer can be found, so the missing store is named instead of the
    // server's chain. This is asked only after the second check, which can succeed without any
    // store.
    if (store.size() == 0) {
      return refusal(
          classed(ErrNoTrustStore, fmt::format("no trust store found (looked in {}): certificates cannot be checked",
                                               fmt::join(store.searched(), ", "))));
    }
    if (isSelfSigned(certs.back())) return refusal("x509: self-signed certificate is not trusted");
    return refusal("x509: certificate signed by unknown authority");
  }
  // The dates of the path the trust list built (a server may send an extra,
  // expired cross-signed certificate that the path does not need).
  const bool outOfDate = status & kDateFaults;
  // Date bits are set aside so that another fault is reported first: an expired chain with a bad
  // signature is refused for the signature.
  status &= ~kDateFaults;
  // GnuTLS words the status as trusted unless the invalid bit is set, so the bit cleared above is
  // put back for the text.
  if (status != 0) return refusal(statusText(status | GNUTLS_CERT_INVALID));
  if (outOfDate) return refusal("x509: certificate has expired or is not yet valid");
  if (!policy.skipCertificateDomainCheck) return checkName(certs.front(), host);
  return {};
}

}  // namespace quorlix::probe
