#include "socks5/address.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/error.hpp"

namespace quorlix::socks5 {
namespace {

using testing::Bytes;
using testing::concat;
using testing::text;

struct EncodeCase {
  std::string host;
  std::uint16_t port;
  Bytes expected;
};

class EncodeAddr : public ::testing::TestWithParam<EncodeCase> {};

// A host is read once into an address value (addrOf), and the wire form is
// written from that value.
TEST_P(EncodeAddr, WritesTheWireFormOfTheHostsValue) {
  auto encoded = encodeAddr(addrOf(GetParam().host, GetParam().port));
  ASSERT_TRUE(encoded) << encoded.error().message();
  EXPECT_EQ(*encoded, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeAddr,
    ::testing::Values(EncodeCase{"example.com", 443, concat({{0x03, 0x0B}, text("example.com"), {0x01, 0xBB}})},
                      EncodeCase{"127.0.0.1", 8080, {0x01, 0x7F, 0x00, 0x00, 0x01, 0x1F, 0x90}},
                      EncodeCase{"::1", 443, {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0xBB}},
                      EncodeCase{"::ffff:10.0.0.1", 53, {0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x35}},
                      EncodeCase{"0.0.0.0", 0, {0x01, 0, 0, 0, 0, 0, 0}},
                      // Leading zeros make a dotted quad a name.
                      EncodeCase{"010.0.0.1", 1, concat({{0x03, 0x09}, text("010.0.0.1"), {0x00, 0x01}})},
                      // A zone makes an IPv6 literal a name; case and bytes are kept as given.
                      EncodeCase{"fe80::1%eth0", 1, concat({{0x03, 0x0C}, text("fe80::1%eth0"), {0x00, 0x01}})},
                      EncodeCase{"ExAmple.COM", 65535, concat({{0x03, 0x0B}, text("ExAmple.COM"), {0xFF, 0xFF}})}));

TEST(EncodeAddrLimits, NameOf255BytesFitsAnd256DoesNot) {
  std::string name255(255, 'a');
  auto encoded = encodeAddr(addrOf(name255, 80));
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->size(), 1u + 1u + 255u + 2u);
  EXPECT_EQ((*encoded)[1], 0xFF);

  auto tooLong = encodeAddr(addrOf(std::string(256, 'a'), 80));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message(), "hostname exceeds 255 bytes");
  auto empty = encodeAddr(addrOf("", 80));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "domain name is empty");
  // A relay may report any port in a name's address; only 16 bits go on the wire.
  auto wide = encodeAddr(DomainAddr{"example.com", 65536});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "invalid port: 65536");
}

TEST(AddressText, DomainAddrBracketsHostsWithColons) {
  EXPECT_EQ((DomainAddr{"example.com", 443}).toString(), "example.com:443");
  EXPECT_EQ((DomainAddr{"fe80::1", 53}).toString(), "[fe80::1]:53");
}

TEST(AddressText, IPEndpointsPrintLikeHostPort) {
  EXPECT_EQ(IPEndpoint::v4({1, 2, 3, 4}, 443).toString(), "1.2.3.4:443");
  std::array<std::uint8_t, 16> loopback{};
  loopback[15] = 1;
  EXPECT_EQ(IPEndpoint::v6(loopback, 443).toString(), "[::1]:443");
  std::array<std::uint8_t, 16> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1};
  EXPECT_EQ(IPEndpoint::v6(mapped, 53).toString(), "10.0.0.1:53");
}

}  // namespace
}  // namespace quorlix::socks5
