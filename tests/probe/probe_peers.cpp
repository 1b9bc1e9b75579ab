#include "probe_peers.hpp"

#include <cstdlib>

namespace quorlix::probe::test {

namespace {

struct SharedCertificates {
  quorlix::test::TempDir dir;
  std::shared_ptr<const quorlix::test::TestCertificates> certs;
  std::string whyNot;
};

SharedCertificates& sharedCertificates() {
  static SharedCertificates* shared = [] {
    auto* s = new SharedCertificates();
    s->certs = quorlix::test::TestCertificates::create(s->dir.path(), &s->whyNot);
    if (s->certs) ::setenv("SSL_CERT_FILE", s->certs->caFile.c_str(), 1);
    return s;
  }();
  return *shared;
}

}  // namespace

const quorlix::test::TestCertificates* testCertificates(std::string* whyNot) {
  auto& shared = sharedCertificates();
  if (!shared.certs && whyNot) *whyNot = shared.whyNot;
  return shared.certs.get();
}

ProbePeers& peers() {
  static ProbePeers* shared = [] {
    auto* p = new ProbePeers();
    if (!testCertificates(&p->whyNot)) return p;
    p->nginx = quorlix::test::NginxServer::start(&p->whyNot, sharedCertificates().certs);
    if (!p->nginx) return p;
    p->standin = quorlix::test::StandinProxy::start();
    p->dante = quorlix::test::Danted::start(&p->whyNot);
    if (!p->standin || !p->dante) {
      p->whyNot = "proxies did not start: " + p->whyNot;
      p->nginx.reset();
    }
    return p;
  }();
  return *shared;
}

ProbeSettings defaultSettings() {
  ProbeSettings s;
  s.TimeoutSeconds = 10;
  s.ConnectionTimeoutSeconds = 5;
  return s;
}

std::string httpsURL(int port, const std::string& path, const std::string& host) {
  return "https://" + host + ":" + std::to_string(port) + path;
}

std::string httpURL(int port, const std::string& path, const std::string& host) {
  return "http://" + host + ":" + std::to_string(port) + path;
}

}  // namespace quorlix::probe::test
