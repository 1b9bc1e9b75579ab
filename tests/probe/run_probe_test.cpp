// What one probe makes of its settings and of failures before any response:
// the TLS range, the wording of send errors, the overall time-out.
#include <chrono>
#include <cstdint>
#include <tuple>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "fixtures/support/scripted_server.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/exchange.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/probe_peers.hpp"
#include "probe/tls_config.hpp"

namespace quorlix::probe {
namespace {

TEST(TLSConfigFor, TheRangeFollowsTheVersionAndThePolicyIsKept) {
  const std::tuple<TLSVersion, std::uint16_t, std::uint16_t> cases[] = {
      {TLSVersion::TLS12, kTLS12, kTLS12}, {TLSVersion::TLS13, kTLS13, kTLS13}, {TLSVersion::Auto, kTLS12, kTLS13}};
  CertificatePolicy skip;
  skip.skipCertificateCheck = true;
  for (auto [version, min, max] : cases) {
    const TLSConfig tls = tlsConfigFor(version, skip);
    EXPECT_EQ(tls.minVersion, min) << versionName(version);
    EXPECT_EQ(tls.maxVersion, max) << versionName(version);
    EXPECT_TRUE(tls.certificates.skipCertificateCheck);
  }
}

TEST(SendErrors, AreClassedByTheirErrorsAndWordedForTheResultFiles) {
  const Error mismatch = classed(ErrCertificateDomainMismatch, "x509: certificate is valid for a, not b");
  struct Case {
    Error in;
    const char* out;
  };
  const Case cases[] = {
      {Error::plain("PUT \"https://a/\": EOF"), "PUT \"https://a/\": EOF"},
      {mismatch, "Certificate domain mismatch"},
      {detail(ErrCertificateRefused,
              classed(ErrCertificateDomainMismatch,
                      "x509: certificate is not valid for any names, but wanted to match localhost")),
       "Certificate domain mismatch"},
      // The class decides, not the words: a text that only reads like a mismatch stays as it is.
      {Error::plain("x509: Certificate Is Valid For a, not b"), "x509: Certificate Is Valid For a, not b"},
      {detail(ErrTimeout, mismatch), "Request timeout"},
      {detail(ErrTimeout, "certificate is valid for a"), "Request timeout"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quorlix::test::failureText(failedProbe({}, "u", classOf(c.in), c.in.message())), c.out) << c.in.message();
  }
}

// A proxy that accepts and never answers holds the probe until its overall
// time-out, whichever step was waiting: that is a time-out, whatever the step
// said about it.
TEST(RunProbe, AnExpiredOverallTimeoutIsARequestTimeoutWhateverTheStepSaid) {
  quorlix::test::ScriptedServer silent([](int fd) { quorlix::test::ScriptedServer::waitForClose(fd); });
  ProbeSettings settings = test::defaultSettings();
  settings.timeout = std::chrono::seconds(1);
  for (HTTPVersion version : {HTTPVersion::HTTP11, HTTPVersion::HTTP2}) {
    const ProbeOutcome r = runProbe(Context(),
                                    test::probeTo("https://localhost/", HTTPMethod::Get, version, TLSVersion::Auto,
                                                  test::loopbackProxy(silent.port())),
                                    settings);
    EXPECT_EQ(quorlix::test::failureText(r), "Request timeout") << versionName(version);
    EXPECT_EQ(r.statusCode(), kNoResponseStatus);
  }
}

}  // namespace
}  // namespace quorlix::probe
