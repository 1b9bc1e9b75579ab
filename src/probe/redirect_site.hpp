#pragma once
// A redirect of a plain-HTTP target to another site. An ISP that blocks a
// plain-HTTP site answers in its place, typically with a 302 to its own
// warning page: that answer must not pass. An https:// answer has passed the
// certificate check, so only http:// targets are judged this way.
#include <string_view>

#include "core/target_url.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {

// Whether two host names (ASCII, any letter case, a trailing dot ignored)
// belong to one site: equal names, one a subdomain of the other
// ("localhost" and "www.localhost"), or names under the same registrable
// domain, taken as the last two labels ("www.example.com" and
// "m.example.com" are one site). An IP address only matches itself.
bool sameSite(std::string_view a, std::string_view b);

// For an http:// target whose probe succeeded with a redirect: when the
// redirect names a host of another site, the probe fails (RedirectElsewhere,
// the redirect as its detail). Every other result is left as it is.
void refuseRedirectToAnotherSite(ProbeOutcome& result, const TargetURL& target);

}  // namespace quorlix::probe
