/*
 * Turns a successful probe of an http target into a failure when its redirect leads to a host of
 * another site. Both hosts are first brought to one spelling, then tested for equality; IP
 * addresses are ruled out before names are compared by their labels.
 */
#include "probe/redirect_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/target_url.hpp"
#include "core/text.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {
namespace {

std::string normalisedHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.ends_with('.')) host.remove_suffix(1);
  return toLowerAscii(host);
}

bool isIPAddress(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The last two labels of a name; the name itself when it has fewer.
std::string_view registrableDomain(std::string_view name) {
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0) return name;
  // last is above 0 here, so last - 1 cannot wrap. In "a.b.example.com" the two searches stop at
  // the dots around "example", which gives "example.com".
  const std::size_t before = name.rfind('.', last - 1);
  return before == std::string_view::npos ? name : name.substr(before + 1);
}

}  // namespace

bool sameSite(std::string_view a, std::string_view b) {
  const std::string left = normalisedHost(a);
  const std::string right = normalisedHost(b);
  if (left == right) return true;
  if (isIPAddress(left) || isIPAddress(right)) return false;
  const auto under = [](std::string_view name, std::string_view parent) {
    // The size test keeps the index from wrapping; the dot keeps "mylocalhost" from passing as a
    // subdomain of "localhost".
    return name.size() > parent.size() && name.ends_with(parent) && name[name.size() - parent.size() - 1] == '.';
  };
  return under(left, right) || under(right, left) || registrableDomain(left) == registrableDomain(right);
}

void refuseRedirectToAnotherSite(ProbeOutcome& result, const TargetURL& target) {
  const Ok* ok = result.ok();
  if (target.scheme != "http" || ok == nullptr || !ok->redirect) return;
  // A redirect no probe could be sent to names no site to compare.
  const Result<TargetURL> redirect = parseTargetURL(*ok->redirect);
  if (!redirect || sameSite(target.host, redirect->host)) return;
  result.result = Failure{.cls = FailureClass::RedirectElsewhere, .detail = *ok->redirect, .status = ok->status};
}

}  // namespace quorlix::probe
