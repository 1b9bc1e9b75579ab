// One table of certificate faults, judged the same way whatever the HTTP
// version: nginx serves each certificate over HTTP/1.1 and HTTP/2, caddy over
// HTTP/3, and every skip flag relaxes exactly its own class of fault.
#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/http2_scripted_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/exchange.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/response.hpp"
#include "probe/tls_config.hpp"
#include "probe/trust_store.hpp"
#include "probe_peers.hpp"
#include "socks5/address.hpp"
#include "socks5/association.hpp"

namespace quorlix::probe::test {
namespace {

// The numeric values serve as indexes: name() looks its text up by them and the caddy sites are
// numbered by them. A new fault needs its place in kFaults, kNames, the switches and the
// certificate list in caddy() alike.
enum class Fault { None, WrongName, NoNames, SelfSigned, UnknownIssuer, Expired, NotYetValid };
enum class Skip { None, Domain, SelfSigned, Expired, Everything };

// Written in the order of the enum, so that the position of a fault here equals its numeric value.
constexpr std::array kFaults{Fault::None,          Fault::WrongName, Fault::NoNames,    Fault::SelfSigned,
                             Fault::UnknownIssuer, Fault::Expired,   Fault::NotYetValid};
constexpr std::array kSkips{Skip::None, Skip::Domain, Skip::SelfSigned, Skip::Expired, Skip::Everything};

const char* name(Fault f) {
  constexpr const char* kNames[] = {"good",           "wrong name", "no names",     "self-signed",
                                    "unknown issuer", "expired",    "not yet valid"};
  // The lookup has no range check, so kNames must hold one text for each enumerator, in the same
  // order.
  return kNames[static_cast<int>(f)];
}

const char* name(Skip s) {
  constexpr const char* kNames[] = {"no skip flag", "--skip-certificate-domain-check", "--skip-self-signed-certificate",
                                    "--skip-expired-certificate", "--skip-certificate-check"};
  return kNames[static_cast<int>(s)];
}

// Starts the texts of refusals over the chain and the dates. A name mismatch does not carry it,
// because that error is reworded as a whole.
const std::string kRefused = "tls: failed to verify certificate: x509: ";

// The one text of each class of fault, the same under every HTTP version.
std::string expectedError(Fault f, Skip s) {
  // Tested before the fault is looked at, since this flag accepts even the unknown issuer, which
  // no narrower flag covers.
  if (s == Skip::Everything) return "";
  switch (f) {
    case Fault::None:
      return "";
    case Fault::WrongName:
    case Fault::NoNames:
      // A certificate without names counts as a mismatch too, so the same flag forgives both.
      return s == Skip::Domain ? "" : "Certificate domain mismatch";
    case Fault::SelfSigned:
      return s == Skip::SelfSigned ? "" : kRefused + "self-signed certificate is not trusted";
    case Fault::UnknownIssuer:
      // No test of the skip flag here: Skip::SelfSigned must not let through a certificate that
      // some other, unknown authority signed.
      return kRefused + "certificate signed by unknown authority";
    case Fault::Expired:
    case Fault::NotYetValid:
      return s == Skip::Expired ? "" : kRefused + "certificate has expired or is not yet valid";
  }
  // Reached only by a value outside the enum. The text is not empty, so such a value would never
  // be taken for an accepted certificate.
  return "?";
}

// Sets at most one flag, and Skip::None sets none, so a verdict that changes can be put down to
// that single flag.
ProbeSettings settingsWith(Skip skip) {
  ProbeSettings s = defaultSettings();
  s.certificates.skipCertificateDomainCheck = skip == Skip::Domain;
  s.certificates.skipSelfSignedCertificate = skip == Skip::SelfSigned;
  s.certificates.skipExpiredCertificate = skip == Skip::Expired;
  s.certificates.skipCertificateCheck = skip == Skip::Everything;
  return s;
}

// Each fault has its own nginx port, which also lets the access log be counted per fault. The
// nginx pointer is dereferenced unchecked, so a test calls QX_REQUIRE_PEERS first.
int nginxPort(Fault f) {
  auto& nginx = *peers().nginx;
  switch (f) {
    case Fault::None:
      return nginx.tlsPort();
    case Fault::WrongName:
      return nginx.wrongNamePort();
    case Fault::NoNames:
      return nginx.noNamesPort();
    case Fault::SelfSigned:
      return nginx.selfSignedPort();
    case Fault::UnknownIssuer:
      return nginx.unknownIssuerPort();
    case Fault::Expired:
      return nginx.expiredPort();
    case Fault::NotYetValid:
      return nginx.notYetValidPort();
  }
  return 0;
}

// One caddy site per fault, in the order of kFaults; stopped at exit.
quorlix::test::CaddyServer* caddy(std::string* whyNot) {
  // Static like the server below, because the start is tried only once: after a failure, later
  // calls get the null pointer and the same reason again. It is declared first so that it is ready
  // when the initializer writes to it.
  static std::string why;
  static const std::unique_ptr<quorlix::test::CaddyServer> kServer = [] {
    const auto* c = testCertificates(&why);
    if (!c) return std::unique_ptr<quorlix::test::CaddyServer>();
    return quorlix::test::CaddyServer::start(
        {c->good, c->wrongName, c->noNames, c->selfSigned, c->unknownIssuer, c->expired, c->notYetValid}, &why);
  }();
  *whyNot = why;
  // The static unique_ptr keeps ownership; callers must not delete the result.
  return kServer.get();
}

// Requests nginx logged on a port so far.
std::size_t requestsOn(int port) {
  // The space after the number keeps one port from matching another that begins with the same
  // digits: "80 " does not match a line that starts with "8080 ".
  const std::string prefix = std::to_string(port) + " ";
  std::size_t n = 0;
  for (const auto& line : peers().nginx->accessLog()) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// Runs each fault with each skip flag over the three HTTP versions, 7 x 5 x 3 = 105 probes, and
// compares text and status with expectedError. Afterwards the nginx log has to show as many
// requests as were accepted, and no more.
TEST(CertificateChecks, EveryFaultAndSkipFlagGiveTheSameVerdictAndTextOverHTTP1And2And3) {
  QX_REQUIRE_PEERS();
  std::string why;
  auto* h3 = caddy(&why);
  if (!h3) GTEST_SKIP() << why;
  std::map<Fault, std::size_t> before, accepted;
  // The log may already hold requests from other tests, so the counts are taken as differences
  // from this starting point. It has to be read before the first probe.
  for (Fault fault : kFaults) before[fault] = requestsOn(nginxPort(fault));
  for (Fault fault : kFaults) {
    for (Skip skip : kSkips) {
      SCOPED_TRACE(testing::Message() << name(fault) << ", " << name(skip));
      // One executor serves the three HTTP versions of a row, so the same settings are judged each
      // time.
      DefaultRequestExecutor executor(settingsWith(skip));
      const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
      const std::string expected = expectedError(fault, skip);
      for (const char* http : {"1.1", "2", "3"}) {
        // The cast works because caddy's sites were started in the order of the enum:
        // Fault::Expired has the value 5 and so asks for site 5.
        const int port = std::string(http) == "3" ? h3->sitePort(static_cast<std::size_t>(fault)) : nginxPort(fault);
        ProbeOutcome r = executor.execute(Context(), probeTo(httpsURL(port, "/hello"), HTTPMethod::Get,
                                                             httpVersionOf(http), TLSVersion::Auto, proxy));
        EXPECT_EQ(quorlix::test::failureText(r), expected) << "HTTP/" << http;
        // An empty expected text means the certificate is accepted and /hello answers 200. A
        // refusal leaves no status at all.
        EXPECT_EQ(r.statusCode(), expected.empty() ? 200 : kNoResponseStatus) << "HTTP/" << http;
        // HTTP/3 goes to caddy and never shows in the nginx log, so it is not counted. Fault::None
        // passes with all five flags over two versions, giving 10; WrongName passes with Domain
        // and Everything, giving 4; UnknownIssuer only with Everything, giving 2.
        if (expected.empty() && std::string(http) != "3") ++accepted[fault];
      }
    }
  }
  // A refused certificate stops the request before it is sent: nginx saw
  // only the accepted ones (its log line may follow the response a moment later).
  for (Fault fault : kFaults) {
    auto seen = [&] { return requestsOn(nginxPort(fault)) - before[fault]; };
    // Waits at most 100 x 10 ms, about a second, and stops as soon as the expected number is
    // there.
    for (int i = 0; i < 100 && seen() < accepted[fault]; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Equality also catches a surplus, that is, a request that went out although its certificate
    // was refused.
    EXPECT_EQ(seen(), accepted[fault]) << name(fault);
  }
}

// The certificate has two faults at once. Skipping the self-signed check must forgive only the
// first, so the probe still fails on the dates until the second flag is added.
TEST(CertificateChecks, ASelfSignedCertificateAcceptedAsItsOwnIssuerIsStillJudgedOnItsDates) {
  QX_REQUIRE_PEERS();
  quorlix::test::Http2ScriptedServer server(testCertificates()->selfSignedExpired);
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  ProbeSettings selfSigned = settingsWith(Skip::SelfSigned);
  const std::string url = server.url("/exact");
  ProbeOutcome refused =
      DefaultRequestExecutor(selfSigned)
          .execute(Context(), probeTo(url, HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::Auto, proxy));
  EXPECT_EQ(quorlix::test::failureText(refused),
            "tls: failed to verify certificate: x509: certificate has expired or is not yet valid");
  // Added to the same settings, so the only difference between the two probes is this flag.
  selfSigned.certificates.skipExpiredCertificate = true;
  ProbeOutcome accepted =
      DefaultRequestExecutor(selfSigned)
          .execute(Context(), probeTo(url, HTTPMethod::Get, HTTPVersion::HTTP2, TLSVersion::Auto, proxy));
  EXPECT_EQ(quorlix::test::failureText(accepted), "");
  EXPECT_EQ(accepted.statusCode(), 200);
}

TEST(CertificateChecks, AnIPAddressTargetIsMatchedAgainstTheAddressesTheCertificateNames) {
  QX_REQUIRE_PEERS();
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  DefaultRequestExecutor executor(defaultSettings());
  ProbeOutcome named =
      executor.execute(Context(), probeTo(httpsURL(peers().nginx->tlsPort(), "/hello", "127.0.0.1"), HTTPMethod::Get,
                                          HTTPVersion::HTTP2, TLSVersion::TLS13, proxy));
  EXPECT_EQ(quorlix::test::failureText(named), "");
  ProbeOutcome unnamed =
      executor.execute(Context(), probeTo(httpsURL(peers().nginx->wrongNamePort(), "/hello", "127.0.0.1"),
                                          HTTPMethod::Get, HTTPVersion::HTTP11, TLSVersion::TLS12, proxy));
  EXPECT_EQ(quorlix::test::failureText(unnamed), "Certificate domain mismatch");
}

// The send error of one GET exchange through the stand-in, with the TLS settings given.
Error sendError(HTTPVersion http, const std::string& url, const TLSConfig& tls) {
  constexpr auto kConnect = std::chrono::seconds(5);
  // Ten seconds bound the whole exchange, and five of them at most go to a connection attempt, so
  // a silent peer cannot hang the test.
  const Context ctx = Context().withTimeout(std::chrono::seconds(10));
  const Request req = requestTo(HTTPMethod::Get, url);
  const socks5::IPEndpoint proxy = loopbackProxy(peers().standin->port());
  BodyCounter sink(HTTPMethod::Get);
  // HTTP/1.1 and HTTP/2 share the curl path, which gets the proxy inside the probe. HTTP/3 needs a
  // SOCKS5 association opened beforehand, which stays alive in this function until the exchange
  // has returned.
  if (http != HTTPVersion::HTTP3) {
    return curlExchange(ctx, probeTo(url, HTTPMethod::Get, http, TLSVersion::Auto, proxy), req, tls, kConnect, sink);
  }
  auto association = socks5::Association::open(ctx, proxy, kConnect);
  // A proxy failure comes back as an ordinary error. It is not of the refused class, so the
  // caller's checks fail instead of mistaking it for a certificate verdict.
  if (!association) return association.error();
  return http3Exchange(ctx, *association, req, tls, kConnect, sink);
}

// A refusal carries its class to the client's caller under every HTTP
// version, so that the report's words are chosen by is(), not by the text.
TEST(CertificateChecks, EveryRefusalCarriesItsClassOverHTTP1And2And3) {
  QX_REQUIRE_PEERS();
  std::string why;
  auto* h3 = caddy(&why);
  if (!h3) GTEST_SKIP() << why;
  // Faults of the chain and of the dates have no class beyond the refusal:
  // a caller gets their texts (the test above checks them).
  const Error* const classes[] = {&ErrCertificateDomainMismatch, &ErrNoTrustStore};
  // A null pointer means that none of the classes may match. For WrongName the loop below wants
  // is() to be true for the mismatch class and false for ErrNoTrustStore; for Expired it wants
  // false for both.
  const std::pair<Fault, const Error*> cases[] = {{Fault::WrongName, &ErrCertificateDomainMismatch},
                                                  {Fault::NoNames, &ErrCertificateDomainMismatch},
                                                  {Fault::SelfSigned, nullptr},
                                                  {Fault::UnknownIssuer, nullptr},
                                                  {Fault::Expired, nullptr},
                                                  {Fault::NotYetValid, nullptr}};
  // Loaded from no sources, so it trusts nobody. TLSConfig receives only a raw pointer to it, so
  // it is kept here until the last exchange is over.
  const auto empty = TrustStore::load({}, {});
  for (const HTTPVersion http : {HTTPVersion::HTTP11, HTTPVersion::HTTP2, HTTPVersion::HTTP3}) {
    const bool quic = http == HTTPVersion::HTTP3;
    for (auto [fault, expected] : cases) {
      SCOPED_TRACE(testing::Message() << name(fault) << ", HTTP/" << versionName(http));
      const int port = quic ? h3->sitePort(static_cast<std::size_t>(fault)) : nginxPort(fault);
      // A default TLSConfig has no skip flag set by this test, so each listed fault must lead to a
      // refusal.
      const Error err = sendError(http, httpsURL(port, "/hello"), TLSConfig{});
      ASSERT_TRUE(err);
      EXPECT_TRUE(is(err, ErrCertificateRefused)) << err.message();
      for (const Error* c : classes) EXPECT_EQ(is(err, *c), c == expected) << err.message();
    }
    // Without any trust store a good certificate is refused for that reason alone.
    const int good = quic ? h3->sitePort(0) : nginxPort(Fault::None);
    TLSConfig untrusting;
    untrusting.trust = empty.get();
    const Error err = sendError(http, httpsURL(good, "/hello"), untrusting);
    EXPECT_TRUE(is(err, ErrNoTrustStore)) << "HTTP/" << versionName(http) << ": " << err.message();
  }
}

}  // namespace
}  // namespace quorlix::probe::test
