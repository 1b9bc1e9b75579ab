// The lookups that need no resolver: numeric hosts, the hosts file's
// localhost in any letter case, and a context that has already ended. A
// resolver that never answers is met in tests/probe/quic/http3_name_lookup_test.cpp.
#include "core/host_lookup.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "fixtures/support/socket_address_text.hpp"

namespace quorlix {
namespace {

TEST(HostLookup, NumericHostsAndLocalhostInAnyCase) {
  struct Case {
    const char* host;
    const char* first;  // "" when any loopback address will do
  };
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"},    {"", ""},
                        {"localhost", ""},          {"LOCALHOST", ""}, {"LocalHost", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto addresses = lookupHost(Context(), c.host, "443", SOCK_DGRAM);
    ASSERT_TRUE(addresses) << addresses.error().message();
    ASSERT_FALSE(addresses->empty());
    const std::string first = test::socketAddressText(addresses->front());
    if (*c.first != '\0') {
      EXPECT_EQ(first, c.first);
    } else {
      EXPECT_TRUE(first == "127.0.0.1" || first == "::1") << first;
    }
  }
}

TEST(HostLookup, AnEndedContextStopsANameButNotANumber) {
  Context ended;
  ended.cancel();
  auto name = lookupHost(ended, "Example.Invalid", "80", SOCK_STREAM);
  ASSERT_FALSE(name);
  EXPECT_TRUE(is(name.error(), ErrContextCanceled));
  EXPECT_EQ(name.error().message(), "lookup Example.Invalid: context canceled");
  auto number = lookupHost(ended, "192.0.2.7", "80", SOCK_STREAM);
  ASSERT_TRUE(number) << number.error().message();
  EXPECT_EQ(test::socketAddressText(number->front()), "192.0.2.7");
}

TEST(HostLookup, AFailureNamesTheHostAsWritten) {
  auto badPort = lookupHost(Context(), "127.0.0.1", "http", SOCK_STREAM);  // ports are numeric
  ASSERT_FALSE(badPort);
  EXPECT_TRUE(badPort.error().message().starts_with("lookup 127.0.0.1: ")) << badPort.error().message();
}

}  // namespace
}  // namespace quorlix
