/*
 * Checks which host names count as one site, and that a redirect leaving the site of a plain-HTTP
 * target turns the result into a failure. The first test compares pairs of names; the second hands
 * finished results to refuseRedirectToAnotherSite, which changes them in place, and reads back the
 * text, status and redirect. The results are built by hand, so no server is needed.
 */
#include "probe/redirect_site.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/target_url.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "fixtures/support/targets.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {
namespace {

TEST(RedirectSite, NamesOfOneSite) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"Example.COM.", "example.com", true},
      {"example.com", "www.example.com", true},
      {"www.example.com", "m.example.com", true},
      {"localhost", "www.localhost", true},
      {"xn--bcher-kva.example", "www.xn--bcher-kva.example", true},
      {"example.com", "warning.isp.example", false},
      {"example.com", "example.org", false},
      {"badexample.com", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.1", "1.0.0.1", false},
      {"[::1]", "::1", true},
      {"example.com", "93.184.216.34", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameSite(c.a, c.b), c.same) << c.a << " " << c.b;
    // The order of the two names must not matter.
    EXPECT_EQ(sameSite(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

// Only a plain-HTTP target's redirect to another site fails; the text of
// every other result stays.
TEST(RedirectSite, OnlyAPlainTargetsRedirectToAnotherSiteFails) {
  struct Case {
    const char* target;
    const char* redirect;
    const char* error;
  };
  // An empty error means the result must pass unchanged. Ports are not part of the site, and a
  // name in UTF-8 equals its xn-- form. That literal is split after \xBC because the "c" that
  // follows is a hex digit and would be read into the escape.
  const Case cases[] = {
      {"http://example.com/", "http://warning.isp.example/?id=17",
       "Redirect to another site: http://warning.isp.example/?id=17"},
      {"http://example.com/", "https://example.com/", ""},
      {"http://example.com/", "http://www.example.com/a", ""},
      {"http://Example.com/", "http://EXAMPLE.com:8080/b", ""},
      {"http://127.0.0.1:8080/", "http://127.0.0.1/login", ""},
      {"http://127.0.0.1/", "http://10.10.34.35/blocked.html",
       "Redirect to another site: http://10.10.34.35/blocked.html"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/neu", ""},
      {"https://example.com/", "http://warning.isp.example/", ""},
      {"http://example.com/", "", ""},
  };
  for (const Case& c : cases) {
    const TargetURL target = quorlix::test::targetOf(c.target);
    ProbeOutcome result{.result = Ok{.status = 302, .version = "HTTP/1.1", .redirect = std::string(c.redirect)}};
    // An empty string in the table means an answer without a redirect, which is nullopt and not an
    // empty text.
    if (*c.redirect == 0) result.result = Ok{.status = 302, .version = "HTTP/1.1", .redirect = std::nullopt};
    refuseRedirectToAnotherSite(result, target);
    EXPECT_EQ(quorlix::test::failureText(result), c.error) << c.target << " -> " << c.redirect;
    // Holds for the refused cases too: the failure keeps the status that came with the redirect.
    EXPECT_EQ(result.statusCode(), 302);
    // An answer that passes keeps its redirect.
    if (*c.error == 0) {
      EXPECT_EQ(quorlix::test::redirectOf(result), c.redirect);
    }
  }
  // A probe that already failed keeps its own failure.
  const TargetURL target = quorlix::test::targetOf("http://example.com/");
  ProbeOutcome failed{.result = Failure{.cls = FailureClass::Body,
                                        .detail = "incomplete body: expected 10, got 3",
                                        .status = 200,
                                        .copyExit = std::nullopt}};
  refuseRedirectToAnotherSite(failed, target);
  EXPECT_EQ(quorlix::test::failureText(failed), "incomplete body: expected 10, got 3");
}

}  // namespace
}  // namespace quorlix::probe
