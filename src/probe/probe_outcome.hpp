#pragma once
// What one probe came to, as values: an answer, or a failure of a class that
// the report, the verdict and the search tell apart, with the stack's own
// words beside it. Made once by the thread that ran the probe and handed over
// whole. Only the report turns it into text.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/exit_status.hpp"
#include "probe/probe_kind.hpp"

namespace quorlix::probe {

// The status of a probe that got no response at all (the report shows "000").
inline constexpr int kNoResponseStatus = 0;

enum class FailureClass : std::uint8_t {
  Timeout,            // the probe's overall time-out, or a time-out of the stack
  Cancelled,          // the run ended during the probe
  ProxyUnreachable,   // the copy's SOCKS5 port could not be reached
  ProxyRefused,       // the copy answered the request with a SOCKS5 error
  Certificate,        // the server's certificate was refused
  CertificateDomain,  // the server's certificate does not name the host
  Body,               // the body did not match its announced length, or could not be read
  RedirectElsewhere,  // a plain-HTTP target answered with a redirect to another site
  CopyExited,         // the copy had exited before the probe was sent
  Other,              // connect, TLS, QUIC, HTTP or set-up: the stack's own words tell
};

struct Ok {
  int status = kNoResponseStatus;
  std::string version{};                  // as answered: "HTTP/1.1", "HTTP/2.0", "HTTP/3.0"
  std::optional<std::string> redirect{};  // the absolute Location of a 3xx response

  friend bool operator==(const Ok&, const Ok&) = default;
};

// How the copy was found dead: its exit, or why waiting for it failed.
struct CopyExit {
  std::optional<ExitStatus> status{};
  std::string waitFault{};  // when there is no status

  static CopyExit of(const WaitResult& wait) {
    return wait ? CopyExit{.status = *wait} : CopyExit{.waitFault = wait.error().message()};
  }
  friend bool operator==(const CopyExit&, const CopyExit&) = default;
};

struct Failure {
  FailureClass cls = FailureClass::Other;
  std::string detail{};            // the stack's words; for RedirectElsewhere, the redirect
  int status = kNoResponseStatus;  // the response's status when one had come
  // The copy was found dead: before the probe (CopyExited) or after it failed.
  std::optional<CopyExit> copyExit{};

  friend bool operator==(const Failure&, const Failure&) = default;
};

struct ProbeOutcome {
  // What the probe asked; none for a strategy whose proxy copy never served.
  std::optional<ProbeKind> kind{};
  std::string url{};  // the target as requested
  std::variant<Ok, Failure> result{};

  bool succeeded() const { return std::holds_alternative<Ok>(result); }
  const Ok* ok() const { return std::get_if<Ok>(&result); }
  const Failure* failure() const { return std::get_if<Failure>(&result); }
  int statusCode() const {
    return std::visit([](const auto& r) { return r.status; }, result);
  }

  friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

}  // namespace quorlix::probe
