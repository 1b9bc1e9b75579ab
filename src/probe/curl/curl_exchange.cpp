// HTTP/1.1 and HTTP/2 over libcurl. The connection is a SOCKS5 CONNECT
// tunnel of our own, handed to curl as an already connected socket; curl
// never resolves the target (the proxy does) and runs TLS over the tunnel
// itself. One easy handle, driven by a multi handle so that cancellation can
// wake it at any point; both live on this call's stack.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <curl/curl.h>
#include <fmt/core.h>
#include <gnutls/gnutls.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/curl/curl_global.hpp"
#include "probe/curl/response_head_parser.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/probe.hpp"
#include "probe/tls_config.hpp"
#include "socks5/tunnel.hpp"

namespace quorlix::probe {

namespace {

// How long past the overall deadline curl may take to report its own
// time-out before the exchange is ended regardless.
constexpr auto kDeadlineGrace = std::chrono::milliseconds(250);

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The state of one exchange, reached from curl's callbacks.
struct Exchange {
  const Request& req;
  ResponseSink& sink;
  const TLSConfig& tls;
  const Probe& probe;
  std::chrono::nanoseconds connectTimeout;
  const Context& ctx;
  const TargetURL& target;
  ResponseHeadParser head;
  bool headDelivered = false;
  bool stoppedBySink = false;
  Error dialErr;
  CURL* easy = nullptr;
  Error certificateErr;  // why the server's certificate was refused
  Error headErr;         // why the response head was refused
};

curl_socket_t openSocket(void* clientp, curlsocktype purpose, curl_sockaddr*) {
  auto* ex = static_cast<Exchange*>(clientp);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  // The target name goes to the proxy unresolved; the address curl offers
  // is a placeholder.
  auto tunnel = socks5::openTunnel(ex->ctx, ex->probe.proxy, ex->probe.destination, ex->connectTimeout);
  if (!tunnel) {
    ex->dialErr = tunnel.error();
    return CURL_SOCKET_BAD;
  }
  return tunnel->release();
}

int socketAlreadyConnected(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }

int closeSocket(void*, curl_socket_t fd) { return ::close(fd); }

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* ex = static_cast<Exchange*>(userdata);
  const std::size_t n = size * count;
  if (ex->headDelivered) return n;  // trailers
  Result<bool> complete = ex->head.feed(std::string_view(data, n));
  if (!complete) {
    ex->headErr = complete.error();
    return CURL_WRITEFUNC_ERROR;
  }
  if (!*complete) return n;
  ex->headDelivered = true;
  if (ex->sink.onHead(ex->head.head()) == BodyAction::Stop) {
    ex->stoppedBySink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* ex = static_cast<Exchange*>(userdata);
  const std::size_t n = size * count;
  if (ex->sink.onBody(std::span(reinterpret_cast<const std::uint8_t*>(data), n)) == BodyAction::Stop) {
    ex->stoppedBySink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Runs once the connection, TLS included, is up and before the request goes
// out: the server's certificate is judged here, by the same verifier as
// HTTP/3's, and a refusal stops the request before a byte of it is sent.
int onConnected(void* clientp, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(clientp);
  const TLSConfig& tls = ex->tls;
  if (ex->target.scheme != "https" || tls.certificates.skipCertificateCheck) return CURL_PREREQFUNC_OK;
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(ex->easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
      info->backend != CURLSSLBACKEND_GNUTLS || !info->internals) {
    ex->certificateErr = detail(ErrCertificateRefused, "no GnuTLS session to verify");
    return CURL_PREREQFUNC_ABORT;
  }
  ex->certificateErr = verifyServerCertificate(static_cast<gnutls_session_t>(info->internals), ex->target.serverName(),
                                               tls.certificates, tls.trustStore());
  return ex->certificateErr ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

long sslVersionRange(const TLSConfig& tls) {
  auto minimum = [](std::uint16_t v) { return v == kTLS13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2; };
  auto maximum = [](std::uint16_t v) {
    return v == kTLS12 ? CURL_SSLVERSION_MAX_TLSv1_2 : CURL_SSLVERSION_MAX_TLSv1_3;
  };
  if (tls.minVersion == 0 && tls.maxVersion == 0) return CURL_SSLVERSION_DEFAULT;
  return minimum(tls.minVersion) | maximum(tls.maxVersion);
}

// The head in the order the HTTP/1.1 request carries it: Host, User-Agent,
// Content-Length, then every other field in byte order of its name. curl
// adds none of its own once these are given ("Expect:" removes its own).
curl_slist* requestHeaderList(const Exchange& ex) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& name, const std::string& value) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  };
  add("Host", ex.target.hostField);
  const Header& h = ex.req.headers;
  if (auto it = h.find("User-Agent"); it != h.end()) {
    for (const auto& v : it->second) add(it->first, v);
  } else {
    list = curl_slist_append(list, "User-Agent:");
  }
  if (ex.req.body) add("Content-Length", std::to_string(ex.req.body->size()));
  for (const auto& [name, values] : h) {
    if (name == "Host" || name == "User-Agent" || name == "Content-Length") continue;
    for (const auto& v : values) add(name, v);
  }
  if (!h.contains("Accept")) list = curl_slist_append(list, "Accept:");
  list = curl_slist_append(list, "Expect:");
  return list;
}

void applyTLS(CURL* easy, Exchange& ex) {
  const TLSConfig& tls = ex.tls;
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, sslVersionRange(tls));
  // Every probe starts cold: no TLS session from an earlier one.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // curl's own checks stay off and load no CA store per connection: the
  // certificate is judged in onConnected, before the request is sent.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &ex);
}

// How curl learns the method: its own request line for GET, for HEAD without
// a body and for POST with one; any other pairing names the method.
void applyMethodAndBody(CURL* easy, const Request& req) {
  if (req.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body->data());
  }
  switch (req.method) {
    case HTTPMethod::Get:
      if (!req.body) return;
      break;
    case HTTPMethod::Post:
      if (req.body) return;
      break;
    case HTTPMethod::Head:
      if (!req.body) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
      }
      break;
    case HTTPMethod::Options:
      break;
  }
  // The names are string literals, so the view ends in a NUL.
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, methodName(req.method).data());
}

long remainingMillis(const Context& ctx) {
  auto left = ctx.remaining();
  if (!left) return 0;  // no limit
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
  return static_cast<long>(std::max<std::int64_t>(ms, 1));
}

Error curlError(CURLcode code, const char* errbuf) {
  return Error::plain(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code)));
}

}  // namespace

Error curlExchange(const Context& ctx, const Probe& probe, const Request& req, const TLSConfig& tls,
                   std::chrono::nanoseconds connectTimeout, ResponseSink& sink) {
  ensureCurlGlobalInit();
  if (ctx.cancelled()) return ctx.err();
  const bool attemptHTTP2 = probe.kind.httpVersion == HTTPVersion::HTTP2;
  Exchange ex{req, sink, tls, probe, connectTimeout, ctx, *req.target, {}, false, false, {}, nullptr, {}, {}};

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Error::plain(!easy ? "curl_easy_init: out of memory" : "curl_multi_init: out of memory");
  CURL* e = easy.get();
  ex.easy = e;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, SlistDeleter> headers(requestHeaderList(ex));
  std::unique_ptr<curl_slist, SlistDeleter> resolve;

  curl_easy_setopt(e, CURLOPT_URL, ex.target.requestURL.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // No proxy from the environment: the only way out is the stream we give.
  // (A curl built without proxy support, as on the routers, reads none and
  // refuses the option, which is as good.)
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // The body is judged against its announced length by the receiver, so
  // curl must hand over what arrives instead of refusing odd lengths.
  curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, attemptHTTP2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_SSL_ENABLE_ALPN, attemptHTTP2 ? 1L : 0L);
  if (long ms = remainingMillis(ctx); ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms);
  applyMethodAndBody(e, req);
  applyTLS(e, ex);

  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &ex);
  curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, socketAlreadyConnected);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
  // A name is pinned to one placeholder address so that curl neither
  // resolves it nor opens a second connection for another family.
  if (!ex.target.isIPLiteral) {
    std::string entry = ex.target.host + ":" + std::to_string(ex.target.port) + ":127.0.0.1";
    resolve.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
  }

  CURLM* m = multi.get();
  if (CURLMcode mc = curl_multi_add_handle(m, e); mc != CURLM_OK) {
    return Error::plain(fmt::format("curl_multi_add_handle: {}", curl_multi_strerror(mc)));
  }
  Error aborted;
  {
    auto wake = ctx.onCancel([m] { curl_multi_wakeup(m); });
    const auto deadline = ctx.deadline();
    int running = 1;
    while (running) {
      if (CURLMcode mc = curl_multi_perform(m, &running); mc != CURLM_OK) {
        aborted = Error::plain(fmt::format("curl_multi_perform: {}", curl_multi_strerror(mc)));
        break;
      }
      if (!running) break;
      if (ctx.cancelled()) {
        // At the overall deadline curl reports its own time-out a moment
        // later; a cancellation from outside ends the exchange now.
        if (!is(ctx.err(), ErrDeadlineExceeded) || (deadline && Clock::now() > *deadline + kDeadlineGrace)) {
          aborted = ctx.err();
          break;
        }
      }
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
  }
  CURLcode code = CURLE_OK;
  int queued = 0;
  if (!aborted) {
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
    }
  }
  curl_multi_remove_handle(m, e);

  if (aborted) {
    return is(aborted, ErrDeadlineExceeded) && !ex.headDelivered ? detail(ErrTimeout, aborted) : aborted;
  }
  if (ex.stoppedBySink) return {};
  if (code == CURLE_OK) {
    if (!ex.headDelivered) return Error::plain("malformed HTTP response: no final head");
    return {};
  }
  if (ex.dialErr) return ex.dialErr;
  if (ex.certificateErr) return ex.certificateErr;
  if (ex.headErr) return ex.headErr;
  // curl's result code is the class; its error buffer only words it.
  Error err = curlError(code, errbuf);
  if (code == CURLE_OPERATION_TIMEDOUT && !ex.headDelivered) return detail(ErrTimeout, err);
  return err;
}

}  // namespace quorlix::probe
