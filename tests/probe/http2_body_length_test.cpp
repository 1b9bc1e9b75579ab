// Body lengths over HTTP/2: a scripted server sends bodies that break their
// Content-Length, and the probe judges them as it does over HTTP/1.1, with
// the status that arrived.
#include <gtest/gtest.h>

#include "core/run_options.hpp"
#include "fixtures/support/http2_scripted_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe_outcome.hpp"
#include "probe_peers.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe::test {
namespace {

TEST(HTTP2BodyLength, BodiesThatBreakTheirContentLengthGetTheLengthTexts) {
  QX_REQUIRE_PEERS();
  quorlix::test::Http2ScriptedServer server(testCertificates()->good);
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/exact", ""},
      {"/short", "incomplete body: expected 10, got 4"},
      {"/long", "body too long: expected 5, got 8"},
      {"/split", "body too long: expected 5, got 8"},
      {"/abc", "invalid Content-Length"},
  };
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  DefaultRequestExecutor executor(defaultSettings());
  for (const auto& c : cases) {
    ProbeOutcome r = executor.execute(
        Context(), probeTo(server.url(c.path), HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::Auto, proxy));
    EXPECT_EQ(quorlix::test::failureText(r), c.error) << c.path;
    EXPECT_EQ(r.statusCode(), 200) << c.path;
    // The scripted server speaks HTTP/2 alone: a failure came from its answer too.
    if (r.succeeded()) {
      EXPECT_EQ(quorlix::test::answeredVersion(r), "HTTP/2.0") << c.path;
    }
  }
}

}  // namespace
}  // namespace quorlix::probe::test
