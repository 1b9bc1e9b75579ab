/*
 * Turns QUIC, HTTP/3 and TLS codes into readable names, and failed ngtcp2 and nghttp3 calls into
 * errors that begin with the call's name. Codes without a name are still shown by number, so the
 * text keeps the value the peer sent.
 */
#include "probe/quic/quic_errors.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <gnutls/gnutls.h>
#include <nghttp3/nghttp3.h>
#include <ngtcp2/ngtcp2.h>

#include "core/error.hpp"

namespace quorlix::probe {

std::string quicTransportErrorName(std::uint64_t code) {
  // This range carries a TLS alert in its low byte: 0x12a minus 0x100 is 42, and alert 42 supplies
  // the name.
  if (code >= NGTCP2_CRYPTO_ERROR && code <= NGTCP2_CRYPTO_ERROR + 0xff) {
    return fmt::format("CRYPTO_ERROR (tls: {})", tlsAlertName(static_cast<std::uint8_t>(code - NGTCP2_CRYPTO_ERROR)));
  }
  static constexpr const char* kNames[] = {"NO_ERROR",
                                           "INTERNAL_ERROR",
                                           "CONNECTION_REFUSED",
                                           "FLOW_CONTROL_ERROR",
                                           "STREAM_LIMIT_ERROR",
                                           "STREAM_STATE_ERROR",
                                           "FINAL_SIZE_ERROR",
                                           "FRAME_ENCODING_ERROR",
                                           "TRANSPORT_PARAMETER_ERROR",
                                           "CONNECTION_ID_LIMIT_ERROR",
                                           "PROTOCOL_VIOLATION",
                                           "INVALID_TOKEN",
                                           "APPLICATION_ERROR",
                                           "CRYPTO_BUFFER_EXCEEDED",
                                           "KEY_UPDATE_ERROR",
                                           "AEAD_LIMIT_REACHED",
                                           "NO_VIABLE_PATH",
                                           "VERSION_NEGOTIATION_ERROR"};
  // The position in the table is the code, so entries must keep their order and leave no gaps.
  // Code 0x3 gives FLOW_CONTROL_ERROR, while 0x12 is one past the end and is printed as hex.
  if (code < std::size(kNames)) return kNames[code];
  return fmt::format("0x{:x}", code);
}

std::string http3ErrorName(std::uint64_t code) {
  static constexpr const char* kNames[] = {"H3_NO_ERROR",
                                           "H3_GENERAL_PROTOCOL_ERROR",
                                           "H3_INTERNAL_ERROR",
                                           "H3_STREAM_CREATION_ERROR",
                                           "H3_CLOSED_CRITICAL_STREAM",
                                           "H3_FRAME_UNEXPECTED",
                                           "H3_FRAME_ERROR",
                                           "H3_EXCESSIVE_LOAD",
                                           "H3_ID_ERROR",
                                           "H3_SETTINGS_ERROR",
                                           "H3_MISSING_SETTINGS",
                                           "H3_REQUEST_REJECTED",
                                           "H3_REQUEST_CANCELLED",
                                           "H3_REQUEST_INCOMPLETE",
                                           "H3_MESSAGE_ERROR",
                                           "H3_CONNECT_ERROR",
                                           "H3_VERSION_FALLBACK"};
  // The table starts at 0x100: 0x10c is entry 12, H3_REQUEST_CANCELLED. Codes below 0x100 or above
  // 0x110 are printed as hex.
  if (code >= NGHTTP3_H3_NO_ERROR && code - NGHTTP3_H3_NO_ERROR < std::size(kNames)) {
    return kNames[code - NGHTTP3_H3_NO_ERROR];
  }
  return fmt::format("0x{:x}", code);
}

std::string tlsAlertName(std::uint8_t alert) {
  const char* name = gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert));
  // GnuTLS returns null for an alert it does not know, and a string must not be built from that.
  return name ? std::string(name) : fmt::format("alert {}", alert);
}

// The two time-outs wrap shared error values instead of becoming mere library text; the handshake
// one is also what run() returns for its own idle limit.
Error quicLibraryError(std::string_view call, int liberr) {
  switch (liberr) {
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
      return wrap(call, ErrQUICHandshakeTimeout);
    case NGTCP2_ERR_IDLE_CLOSE:
      return wrap(call, ErrQUICIdleTimeout);
    default:
      return Error::plain(fmt::format("{}: {}", call, ngtcp2_strerror(liberr)));
  }
}

// nghttp3 numbers its errors separately from ngtcp2, so a code must go to the function of the
// library that returned it, or the text would describe another error.
Error http3LibraryError(std::string_view call, int liberr) {
  return Error::plain(fmt::format("{}: {}", call, nghttp3_strerror(liberr)));
}

}  // namespace quorlix::probe
