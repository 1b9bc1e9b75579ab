// Certificate verification and the flags that relax one class of error each.
#include <gtest/gtest.h>

#include "probe/default_request_executor.hpp"
#include "probe_peers.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe::test {
namespace {

enum class Server { WrongName, Expired, SelfSigned };
enum class Skip { None, Domain, SelfSigned, Expired, All };

struct CertificateCase {
  Server server;
  Skip skip;
  bool passes;
};

int portOf(Server s) {
  switch (s) {
    case Server::WrongName: return peers().nginx->wrongNamePort();
    case Server::Expired: return peers().nginx->expiredPort();
    case Server::SelfSigned: return peers().nginx->selfSignedPort();
  }
  return 0;
}

ProbeSettings settingsWith(Skip skip) {
  ProbeSettings s = defaultSettings();
  s.SkipCertificateDomainCheck = skip == Skip::Domain;
  s.SkipSelfSignedCertificate = skip == Skip::SelfSigned;
  s.SkipExpiredCertificate = skip == Skip::Expired;
  s.SkipCertificateCheck = skip == Skip::All;
  return s;
}

TEST(CertificateChecks, EachSkipFlagRelaxesExactlyItsClassOfError) {
  QX_REQUIRE_PEERS();
  std::vector<CertificateCase> cases;
  for (Server server : {Server::WrongName, Server::Expired, Server::SelfSigned}) {
    for (Skip skip : {Skip::None, Skip::Domain, Skip::SelfSigned, Skip::Expired, Skip::All}) {
      const bool passes = skip == Skip::All || (server == Server::WrongName && skip == Skip::Domain) ||
                          (server == Server::Expired && skip == Skip::Expired) ||
                          (server == Server::SelfSigned && skip == Skip::SelfSigned);
      cases.push_back({server, skip, passes});
    }
  }
  for (const auto& c : cases) {
    for (const char* http : {"1.1", "2"}) {
      SCOPED_TRACE(testing::Message() << "server " << static_cast<int>(c.server) << " skip "
                                      << static_cast<int>(c.skip) << " http " << http);
      socks5::Dialer dialer(peers().standin->address());
      DefaultRequestExecutor executor(settingsWith(c.skip));
      RequestResult r = executor.Execute(Context(), httpsURL(portOf(c.server), "/hello"), "GET", http, "auto", dialer);
      if (c.passes) {
        EXPECT_EQ(r.Error, "");
        EXPECT_EQ(r.StatusCode, "200");
      } else {
        EXPECT_EQ(r.StatusCode, "000");
        EXPECT_FALSE(r.Error.empty());
        if (c.server == Server::WrongName) {
          EXPECT_EQ(r.Error, "Certificate domain mismatch");
        }
      }
    }
  }
}

TEST(CertificateChecks, TheTestCAIsTrustedThroughSSLCertFile) {
  QX_REQUIRE_PEERS();
  socks5::Dialer dialer(peers().standin->address());
  RequestResult r = DefaultRequestExecutor(defaultSettings())
                        .Execute(Context(), httpsURL(peers().nginx->tlsPort(), "/hello"), "GET", "1.1", "1.2", dialer);
  EXPECT_EQ(r.Error, "");
}

}  // namespace
}  // namespace quorlix::probe::test
