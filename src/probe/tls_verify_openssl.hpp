#pragma once
// Relaxing single classes of certificate error under OpenSSL while the rest
// of the verification stays on.
#include "probe/tls_config.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace quorlix::probe {

// Installs a verify callback on ctx that accepts the errors tls allows
// (self-signed, expired) and keeps every other one. `tls` must outlive ctx's
// handshakes. Host-name checks are the HTTP layer's and not touched here.
void installCertificateRelaxations(SSL_CTX* ctx, const TLSConfig& tls);

// Whether tls relaxes anything that needs the callback.
bool needsCertificateRelaxations(const TLSConfig& tls);

}  // namespace quorlix::probe
