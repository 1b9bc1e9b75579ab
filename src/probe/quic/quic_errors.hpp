#pragma once
// Readable errors of the QUIC and HTTP/3 layers. Library error codes never
// reach a result as bare numbers: each becomes a short text that names what
// happened (the handshake's alert, an idle time-out, a refused connection).
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "probe/transport.hpp"

namespace quorlix::probe {

// The handshake did not complete within the handshake idle time-out. Both
// time-outs are network time-outs of the stack, so they wrap ErrTimeout.
inline const Error ErrQUICHandshakeTimeout = detail(ErrTimeout, "handshake did not complete in time");
// Nothing arrived for the maximum idle time-out.
inline const Error ErrQUICIdleTimeout = detail(ErrTimeout, "no recent network activity");
// The QUIC transport was closed under a connection in use.
inline const Error ErrQUICTransportClosed = Error::fixed("quic: transport closed");
// The control stream of the SOCKS5 UDP association ended: the relay is gone.
inline const Error ErrQUICRelayClosed = Error::fixed("quic: SOCKS5 UDP association closed by the proxy");

// True for the QUIC errors that are network time-outs (handshake or idle).
bool isQUICTimeout(const Error& err);

// "CONNECTION_REFUSED", "H3_NO_ERROR", ... for QUIC transport and HTTP/3
// application error codes; "0x1234" for codes without a name.
std::string quicTransportErrorName(std::uint64_t code);
std::string http3ErrorName(std::uint64_t code);
// The name of a TLS alert ("bad_certificate", "no_application_protocol").
std::string tlsAlertName(std::uint8_t alert);

// The text of an ngtcp2 library error code, for codes without a better story.
Error quicLibraryError(int liberr);

}  // namespace quorlix::probe
