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
  std::string address;
  Bytes expected;
};

class EncodeSOCKS5Addr : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeSOCKS5Addr, WritesTheWireForm) {
  auto encoded = encodeSOCKS5Addr(GetParam().address);
  ASSERT_TRUE(encoded) << encoded.error().message();
  EXPECT_EQ(*encoded, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeSOCKS5Addr,
    ::testing::Values(EncodeCase{"example.com:443", concat({{0x03, 0x0B}, text("example.com"), {0x01, 0xBB}})},
                      EncodeCase{"127.0.0.1:8080", {0x01, 0x7F, 0x00, 0x00, 0x01, 0x1F, 0x90}},
                      EncodeCase{"[::1]:443", {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0xBB}},
                      EncodeCase{"[::ffff:10.0.0.1]:53", {0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x35}},
                      EncodeCase{"0.0.0.0:0", {0x01, 0, 0, 0, 0, 0, 0}},
                      // Leading zeros: allowed in the port, but make a dotted quad a name.
                      EncodeCase{"1.2.3.4:00080", {0x01, 1, 2, 3, 4, 0x00, 0x50}},
                      EncodeCase{"010.0.0.1:1", concat({{0x03, 0x09}, text("010.0.0.1"), {0x00, 0x01}})},
                      // A zone makes an IPv6 literal a name; case and bytes are kept as given.
                      EncodeCase{"[fe80::1%eth0]:1", concat({{0x03, 0x0C}, text("fe80::1%eth0"), {0x00, 0x01}})},
                      EncodeCase{"ExAmple.COM:65535", concat({{0x03, 0x0B}, text("ExAmple.COM"), {0xFF, 0xFF}})}));

TEST(EncodeSOCKS5AddrLimits, NameOf255BytesFitsAnd256DoesNot) {
  std::string name255(255, 'a');
  auto encoded = encodeSOCKS5Addr(name255 + ":80");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->size(), 1u + 1u + 255u + 2u);
  EXPECT_EQ((*encoded)[1], 0xFF);

  auto tooLong = encodeSOCKS5Addr(std::string(256, 'a') + ":80");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message(), "hostname exceeds 255 bytes");
}

struct BadCase {
  std::string address;
  std::string message;
};

class EncodeSOCKS5AddrFails : public ::testing::TestWithParam<BadCase> {};

TEST_P(EncodeSOCKS5AddrFails, WithItsText) {
  auto encoded = encodeSOCKS5Addr(GetParam().address);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeSOCKS5AddrFails,
    ::testing::Values(BadCase{":443", "domain name is empty"}, BadCase{"example.com", "invalid host: example.com"},
                      BadCase{"::1:443", "invalid host: ::1:443"}, BadCase{"[::1:443", "invalid host: [::1:443"},
                      BadCase{"[::1]x:443", "invalid host: [::1]x:443"}, BadCase{"a]b:443", "invalid host: a]b:443"},
                      BadCase{"example.com:", "invalid port: "}, BadCase{"example.com:http", "invalid port: http"},
                      BadCase{"example.com:65536", "invalid port: 65536"},
                      BadCase{"example.com:+80", "invalid port: +80"}, BadCase{"example.com:-1", "invalid port: -1"},
                      // The port is checked before the host.
                      BadCase{":", "invalid port: "}));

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
