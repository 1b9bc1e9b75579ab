/*
 * Checks which HTTP and TLS versions may be combined, and how option values turn into names and
 * back. The pair count is compared with the rule for a single pair, and the joined names show the
 * exact spelling the lookups accept.
 */
#include "core/run_options.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix {
namespace {

TEST(VersionPairs, LeaveOutOnlyHTTP3WithTLS12) {
  using enum HTTPVersion;
  using enum TLSVersion;
  struct Case {
    std::vector<HTTPVersion> http;
    std::vector<TLSVersion> tls;
    std::size_t pairs;
  };
  // The count is the product of both list sizes less the pairs of HTTP3 with TLS12: 3 × 2 − 1 = 5,
  // and with Auto added 3 × 3 − 1 = 8. Repeated entries count again, so HTTP3 twice with TLS13
  // gives 2.
  for (const auto& c : std::vector<Case>{{{HTTP11, HTTP2, HTTP3}, {TLS12, TLS13}, 5},
                                         {{HTTP11, HTTP2, HTTP3}, {TLS12, TLS13, Auto}, 8},
                                         {{HTTP3}, {TLS12, Auto}, 1},
                                         {{HTTP2, HTTP3}, {TLS12, TLS13}, 3},
                                         {{HTTP3}, {TLS12}, 0},
                                         {{HTTP3}, {TLS12, TLS12}, 0},
                                         {{HTTP3}, {Auto}, 1},
                                         {{HTTP3, HTTP3}, {TLS13}, 2}}) {
    EXPECT_EQ(countValidVersionPairs(c.http, c.tls), c.pairs) << joinedNames(c.http) << " / " << joinedNames(c.tls);
  }
  EXPECT_FALSE(isValidVersionPair(HTTP3, TLS12));
  EXPECT_TRUE(isValidVersionPair(HTTP3, TLS13));
  EXPECT_TRUE(isValidVersionPair(HTTP3, Auto));
  EXPECT_TRUE(isValidVersionPair(HTTP11, TLS12));
  EXPECT_TRUE(isValidVersionPair(HTTP2, TLS12));
}

TEST(RunOptionNames, RoundTripAndJoinInOrder) {
  for (const HTTPMethod m : {HTTPMethod::Get, HTTPMethod::Post, HTTPMethod::Head, HTTPMethod::Options}) {
    // The lookup gives an optional, and an empty one never equals a value, so an unknown name
    // fails here too.
    EXPECT_EQ(methodNamed(methodName(m)), m);
  }
  for (const HTTPVersion v : {HTTPVersion::HTTP11, HTTPVersion::HTTP2, HTTPVersion::HTTP3}) {
    EXPECT_EQ(httpVersionNamed(versionName(v)), v);
  }
  for (const TLSVersion v : {TLSVersion::TLS12, TLSVersion::TLS13, TLSVersion::Auto}) {
    EXPECT_EQ(tlsVersionNamed(versionName(v)), v);
  }
  // Names are exact: letter case is the caller's to fold.
  EXPECT_EQ(methodNamed("get"), std::nullopt);
  // The accepted spelling is "AUTO", as the joined names below show.
  EXPECT_EQ(tlsVersionNamed("auto"), std::nullopt);
  // HTTP2 is named "2"; a longer spelling of the same number is not recognised.
  EXPECT_EQ(httpVersionNamed("2.0"), std::nullopt);
  EXPECT_EQ(httpVersionNamed(""), std::nullopt);

  // Joining neither sorts nor drops repeats: POST stays first and appears twice.
  const std::vector<HTTPMethod> methods{HTTPMethod::Post, HTTPMethod::Get, HTTPMethod::Post};
  EXPECT_EQ(joinedNames(methods), "POST+GET+POST");
  const std::vector<HTTPVersion> versions{HTTPVersion::HTTP11, HTTPVersion::HTTP2, HTTPVersion::HTTP3};
  EXPECT_EQ(joinedNames(versions), "1.1+2+3");
  const std::vector<TLSVersion> tls{TLSVersion::Auto, TLSVersion::TLS12};
  EXPECT_EQ(joinedNames(tls), "AUTO+1.2");
}

}  // namespace
}  // namespace quorlix
