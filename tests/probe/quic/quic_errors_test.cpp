// The texts of QUIC, HTTP/3 and TLS failures name the library call that
// failed; the time-outs among them stay time-outs behind the name.
#include "probe/quic/quic_errors.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nghttp3/nghttp3.h>
#include <ngtcp2/ngtcp2.h>

#include "core/error.hpp"
#include "probe/exchange.hpp"
#include "probe/quic/quic_tls.hpp"

namespace quorlix::probe {
namespace {

TEST(QUICErrors, NameTheLibraryCallThatFailed) {
  struct Case {
    Error err;
    std::string text;
    bool timeout;
  };
  // The protocol and memory cases take their expected words from the libraries' own strerror, so a
  // library update cannot break them. The two time-outs have fixed words, which the code under
  // test must supply.
  const Case cases[] = {
      {quicLibraryError("ngtcp2_conn_read_pkt", NGTCP2_ERR_PROTO),
       std::string("ngtcp2_conn_read_pkt: ") + ngtcp2_strerror(NGTCP2_ERR_PROTO), false},
      {quicLibraryError("ngtcp2_conn_handle_expiry", NGTCP2_ERR_IDLE_CLOSE),
       "ngtcp2_conn_handle_expiry: timeout: no recent network activity", true},
      {quicLibraryError("ngtcp2_conn_handle_expiry", NGTCP2_ERR_HANDSHAKE_TIMEOUT),
       "ngtcp2_conn_handle_expiry: timeout: handshake did not complete in time", true},
      {http3LibraryError("nghttp3_conn_submit_request", NGHTTP3_ERR_NOMEM),
       std::string("nghttp3_conn_submit_request: ") + nghttp3_strerror(NGHTTP3_ERR_NOMEM), false},
      {QUICTLSSession::handshakeError(120), "gnutls_handshake: TLS alert " + tlsAlertName(120), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.message(), c.text);
    // The kind is checked apart from the text: an error may read as a time-out and still not match
    // ErrTimeout.
    EXPECT_EQ(is(c.err, ErrTimeout), c.timeout) << c.text;
  }
  // An idle close has to match both ErrTimeout, as checked in the table, and the narrower
  // ErrQUICIdleTimeout.
  EXPECT_TRUE(is(quicLibraryError("ngtcp2_conn_handle_expiry", NGTCP2_ERR_IDLE_CLOSE), ErrQUICIdleTimeout));
}

}  // namespace
}  // namespace quorlix::probe
