#pragma once
// Readable errors of the QUIC and HTTP/3 layers. Library error codes never
// reach a result as bare numbers: each failure names the library call that
// failed and says what happened ("ngtcp2_conn_read_pkt: connection closed by
// the server: CONNECTION_REFUSED", "nghttp3_conn_submit_request: ...").
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "probe/exchange.hpp"

namespace quorlix::probe {

// The handshake did not complete within the handshake idle time-out. Both
// time-outs are network time-outs of the stack, so they wrap ErrTimeout.
inline const Error ErrQUICHandshakeTimeout = detail(ErrTimeout, "handshake did not complete in time");
// Nothing arrived for the maximum idle time-out.
inline const Error ErrQUICIdleTimeout = detail(ErrTimeout, "no recent network activity");

// "CONNECTION_REFUSED", "H3_NO_ERROR", ... for QUIC transport and HTTP/3
// application error codes; "0x1234" for codes without a name.
std::string quicTransportErrorName(std::uint64_t code);
std::string http3ErrorName(std::uint64_t code);
// The name of a TLS alert ("bad_certificate", "no_application_protocol").
std::string tlsAlertName(std::uint8_t alert);

// The failure of the ngtcp2 call `call` with liberr: "<call>: <ngtcp2's
// text>", or "<call>: " and the idle or handshake time-out (still ErrTimeout).
Error quicLibraryError(std::string_view call, int liberr);
// The failure of the nghttp3 call `call` with liberr: "<call>: <nghttp3's text>".
Error http3LibraryError(std::string_view call, int liberr);

}  // namespace quorlix::probe
