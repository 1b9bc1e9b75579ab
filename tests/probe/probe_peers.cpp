#include "probe_peers.hpp"

#include <cstdlib>

namespace quorlix::probe::test {

ProbePeers& peers() {
  static ProbePeers* shared = [] {
    auto* p = new ProbePeers();
    p->nginx = quorlix::test::NginxServer::start(&p->whyNot);
    if (!p->nginx) return p;
    // OpenSSL's standard way to name a CA store; the probe client honours it.
    ::setenv("SSL_CERT_FILE", p->nginx->caFile().c_str(), 1);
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
