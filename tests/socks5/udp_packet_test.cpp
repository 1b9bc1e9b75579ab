/*
 * Checks how a raw SOCKS5 datagram is split into its source address and payload. Each test builds
 * the bytes by hand, passes them to parseUDPPacket and compares what comes back, with IPv4, domain
 * and IPv6 sources among the good inputs. Malformed inputs sit in a table of Fault rows, which run
 * through one parameterised test and must match the whole error message.
 */
#include "socks5/udp_packet.hpp"

#include <string>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/error.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {
namespace {

using testing::Bytes;
using testing::concat;
using testing::text;

TEST(ParseUDPPacket, SplitsSourceAndPayload) {
  Bytes payload(100, 0xAB);
  auto datagram = concat({{0, 0, 0, 0x01, 1, 2, 3, 4, 0x01, 0xBB}, payload});
  auto packet = parseUDPPacket(datagram);
  ASSERT_TRUE(packet);
  EXPECT_EQ(std::get<IPEndpoint>(packet->source), IPEndpoint::v4({1, 2, 3, 4}, 443));
  EXPECT_EQ(Bytes(packet->payload.begin(), packet->payload.end()), payload);

  // The payload points into the datagram, which must outlive it.
  auto namedDatagram = concat({{0, 0, 0, 0x03, 0x05}, text("a.com"), {0x00, 0x35}, text("hi")});
  auto named = parseUDPPacket(namedDatagram);
  ASSERT_TRUE(named);
  EXPECT_EQ(std::get<DomainAddr>(named->source), (DomainAddr{"a.com", 53}));
  EXPECT_EQ(Bytes(named->payload.begin(), named->payload.end()), text("hi"));

  // 22 bytes is an IPv6 header with nothing after it: four bytes up to the type at index 3,
  // sixteen of address whose last, index 19, makes it ::1, and two of port whose low byte, index
  // 21, gives 7.
  Bytes v6(22, 0);
  v6[3] = 0x04;
  v6[19] = 1;
  v6[21] = 7;
  auto six = parseUDPPacket(v6);
  ASSERT_TRUE(six);
  EXPECT_EQ(addrString(six->source), "[::1]:7");
  EXPECT_TRUE(six->payload.empty());
}

TEST(ParseUDPPacket, ExactHeaderGivesEmptyPayload) {
  Bytes datagram{0, 0, 0, 0x01, 1, 2, 3, 4, 0, 1};
  auto packet = parseUDPPacket(datagram);
  ASSERT_TRUE(packet);
  EXPECT_TRUE(packet->payload.empty());

  auto namedDatagram = concat({{0, 0, 0, 0x03, 0x01}, text("h"), {0, 1}});
  auto named = parseUDPPacket(namedDatagram);
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->payload.empty());
}

struct Fault {
  Bytes datagram;
  std::string message;
};

class ParseUDPPacketFails : public ::testing::TestWithParam<Fault> {};

TEST_P(ParseUDPPacketFails, WithItsText) {
  auto packet = parseUDPPacket(GetParam().datagram);
  ASSERT_FALSE(packet);
  EXPECT_EQ(packet.error().message(), GetParam().message);
}

// Several rows sit next to a limit. Nine bytes with type 1 miss the minimum of ten by one; seven
// bytes with type 3 pass the length check and fail on the zero name length; a name length of 5
// needs 4 + 1 + 5 + 2 = 12 bytes, but ten are given.
INSTANTIATE_TEST_SUITE_P(Cases, ParseUDPPacketFails,
                         ::testing::Values(Fault{{}, "packet too short: 0 < 4"},
                                           Fault{{0, 0, 0}, "packet too short: 3 < 4"},
                                           Fault{{0, 1, 0, 1, 1, 2, 3, 4, 0, 1}, "UDP header corrupt"},
                                           Fault{{1, 0, 0, 1, 1, 2, 3, 4, 0, 1}, "UDP header corrupt"},
                                           Fault{{0, 0, 1, 1, 1, 2, 3, 4, 0, 1}, "fragmentation not supported"},
                                           Fault{{0, 0, 0, 1, 1, 2, 3, 4, 0}, "IPv4 packet too short (min 10 bytes)"},
                                           Fault{{0, 0, 0, 3, 1, 'a'}, "domain packet too short (min 7 bytes)"},
                                           Fault{{0, 0, 0, 3, 0, 0, 0}, "domain name is empty"},
                                           Fault{{0, 0, 0, 3, 5, 'a', 'b', 'c', 0, 0}, "domain packet incomplete"},
                                           Fault{Bytes{0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                 "IPv6 packet too short (min 22 bytes)"},
                                           Fault{{0, 0, 0, 2, 1, 2, 3, 4}, "invalid address type: 0x02"}));

}  // namespace
}  // namespace quorlix::socks5
