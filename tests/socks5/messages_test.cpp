/*
 * Checks the client side of the SOCKS5 wire format with scripted bytes instead of a network. A
 * test loads a BufferStream with what the server would send, runs one function, and compares the
 * decoded value or the exact error text. Where order matters it also looks at consumed() for how
 * far reading went and at writes for what was sent and in how many pieces. Address decoding is
 * tested first because replies end in an address and its faults surface unchanged through
 * readReply. The last test covers the reply codes and how a code is recovered from a wrapped
 * error.
 */
#include "socks5/messages.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "fixtures/support/buffer_stream.hpp"
#include "socks5/address.hpp"
#include "socks5/errors.hpp"

namespace quorlix::socks5 {
namespace {

using testing::Bytes;
using testing::concat;
using testing::text;

TEST(ReadSOCKS5Addr, ReadsEachAddressType) {
  // The port is big-endian: 0x01 0xBB is 1 * 256 + 187 = 443.
  BufferStream v4({10, 0, 0, 1, 0x01, 0xBB});
  auto a = readSOCKS5Addr(v4, 0x01);
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<IPEndpoint>(*a), IPEndpoint::v4({10, 0, 0, 1}, 443));

  // A name carries its own length first: 0x0B is 11, the size of "example.com", and the port 0x00
  // 0x50 is 80.
  BufferStream name(concat({{0x0B}, text("example.com"), {0x00, 0x50}}));
  auto d = readSOCKS5Addr(name, 0x03);
  ASSERT_TRUE(d);
  EXPECT_EQ(std::get<DomainAddr>(*d), (DomainAddr{"example.com", 80}));

  // Fifteen zero bytes and a final 1 are ::1. The 18 consumed bytes are 16 of address and 2 of
  // port, so nothing past the port was taken.
  Bytes v6bytes(16, 0);
  v6bytes[15] = 1;
  BufferStream v6(concat({v6bytes, {0xFF, 0xFF}}));
  auto six = readSOCKS5Addr(v6, 0x04);
  ASSERT_TRUE(six);
  EXPECT_EQ(addrString(*six), "[::1]:65535");
  EXPECT_EQ(v6.consumed(), 18u);
}

// One failing input with the address type passed beside it. A null cause means that only the text
// is compared.
struct ReadFault {
  Bytes input;
  std::uint8_t atyp;
  std::string message;
  const Error* cause;  // the stream's end, kept behind the step's name
};

class ReadSOCKS5AddrFails : public ::testing::TestWithParam<ReadFault> {};

TEST_P(ReadSOCKS5AddrFails, NamesTheStepAndKeepsTheStreamError) {
  BufferStream stream(GetParam().input);
  auto a = readSOCKS5Addr(stream, GetParam().atyp);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), GetParam().message);
  if (GetParam().cause) {
    EXPECT_TRUE(is(a.error(), *GetParam().cause));
  }
}

// The rows separate a stream that ends between two fields from one that ends inside a field. After
// {1, 2, 3, 4} the address is complete, so the port read finds nothing and gives "EOF" with ErrEOF
// behind it; one more byte turns that into "unexpected EOF". A length of 0x05 followed by two
// letters is short in the same way. Zero lengths and unknown types are refused by value, so they
// have no stream error to keep.
INSTANTIATE_TEST_SUITE_P(Cases, ReadSOCKS5AddrFails,
                         ::testing::Values(ReadFault{{}, 0x01, "read IPv4: EOF", &ErrEOF},
                                           ReadFault{{1, 2}, 0x01, "read IPv4: unexpected EOF", nullptr},
                                           // The stream ends after the first byte of the port.
                                           ReadFault{{1, 2, 3, 4, 0x01}, 0x01, "read port: unexpected EOF", nullptr},
                                           ReadFault{{1, 2, 3, 4}, 0x01, "read port: EOF", &ErrEOF},
                                           ReadFault{{}, 0x03, "read domain length: EOF", &ErrEOF},
                                           ReadFault{{0x00}, 0x03, "domain name is empty", nullptr},
                                           ReadFault{{0x05, 'a', 'b'}, 0x03, "read domain: unexpected EOF", nullptr},
                                           ReadFault{{0x01, 'a', 0x00}, 0x03, "read port: unexpected EOF", nullptr},
                                           ReadFault{Bytes(15, 0), 0x04, "read IPv6: unexpected EOF", nullptr},
                                           ReadFault{Bytes(16, 0), 0x04, "read port: EOF", &ErrEOF},
                                           ReadFault{{1, 2, 3}, 0x02, "invalid address type: 0x02", nullptr},
                                           ReadFault{{}, 0xFF, "invalid address type: 0xFF", nullptr}));

// The type is judged before any read, so the bytes stay in the stream for whoever holds it.
TEST(ReadSOCKS5Addr, UnknownTypeReadsNothing) {
  BufferStream stream({1, 2, 3});
  ASSERT_FALSE(readSOCKS5Addr(stream, 0x05));
  EXPECT_EQ(stream.consumed(), 0u);
}

TEST(Handshake, OffersNoAuthenticationInOneWrite) {
  BufferStream stream({0x05, 0x00});
  // An Error converts to true when it holds a failure, so EXPECT_FALSE here means success.
  EXPECT_FALSE(handshake(stream));
  ASSERT_EQ(stream.writes.size(), 1u);
  // Version 5, a count of one method, and method 0x00, which is no authentication.
  EXPECT_EQ(stream.writes[0], (Bytes{0x05, 0x01, 0x00}));
}

TEST(Handshake, RefusesOtherMethodsAndVersions) {
  // 0xFF is the server's answer that no offered method suits it. 0x01 below names a method that
  // was not offered, and it ends in the same error.
  BufferStream noAcceptable({0x05, 0xFF});
  EXPECT_EQ(handshake(noAcceptable).message(), "SOCKS5 authentication not allowed");

  BufferStream gssapi({0x05, 0x01});
  EXPECT_EQ(handshake(gssapi).message(), "SOCKS5 authentication not allowed");

  // The method byte is the good 0x00, so only the version can cause this failure.
  BufferStream socks4({0x04, 0x00});
  EXPECT_EQ(handshake(socks4).message(), "unsupported SOCKS version: got 0x04");
}

TEST(Handshake, ReportsStreamFaults) {
  BufferStream shortReply({0x05});
  Error err = handshake(shortReply);
  EXPECT_EQ(err.message(), "read handshake: unexpected EOF");

  BufferStream broken({0x05, 0x00});
  // The reply is ready in the stream, yet consumed() stays 0: a failed write ends the handshake
  // before it reads.
  broken.writeError = Error::plain("broken pipe");
  EXPECT_EQ(handshake(broken).message(), "write handshake: broken pipe");
  EXPECT_EQ(broken.consumed(), 0u);
}

TEST(SendCommand, WritesOneRequestAndReadsTheReply) {
  // The bound address follows the three header bytes and the type 0x01. Its port 0x9C 0x40 is 156
  // * 256 + 64 = 40000.
  BufferStream stream({0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x9C, 0x40});
  auto bound = sendCommand(stream, kCmdConnect, DomainAddr{"example.com", 443});
  ASSERT_TRUE(bound) << bound.error().message();
  EXPECT_EQ(addrString(*bound), "127.0.0.1:40000");
  ASSERT_EQ(stream.writes.size(), 1u);
  // The whole request goes out as one write: version, command, reserved zero, type 0x03, length
  // 11, the name, then port 443.
  EXPECT_EQ(stream.writes[0], concat({{0x05, 0x01, 0x00, 0x03, 0x0B}, text("example.com"), {0x01, 0xBB}}));
}

// Four header bytes, four of address and two of port make ten, even when the address and port are
// all zeros.
TEST(SendCommand, UDPAssociateForTheUnspecifiedAddressIsTenBytes) {
  BufferStream stream({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(sendCommand(stream, kCmdUDPAssociate, IPEndpoint::v4({0, 0, 0, 0}, 0)));
  EXPECT_EQ(stream.writes.at(0), (Bytes{0x05, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(SendCommand, BadAddressWritesNothing) {
  BufferStream stream;
  // The address is encoded before anything is written, so an empty name leaves no half-sent
  // request on the connection.
  auto bound = sendCommand(stream, kCmdConnect, DomainAddr{"", 80});
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message(), "encode address: domain name is empty");
  EXPECT_TRUE(stream.writes.empty());

  // This address encodes well, so the failure comes from the write and carries that step's name
  // instead.
  BufferStream failing;
  failing.writeError = Error::plain("connection reset by peer");
  EXPECT_EQ(sendCommand(failing, kCmdConnect, DomainAddr{"a", 1}).error().message(),
            "write command: connection reset by peer");
}

TEST(ReadReply, RefusedReplyStopsBeforeTheAddress) {
  // Code 0x05 ends the reading after version, code and reserved byte. The type, address and port,
  // seven bytes here, stay unread although they are present.
  BufferStream stream({0x05, 0x05, 0x00, 0x01, 1, 2, 3, 4, 0, 80});
  auto reply = readReply(stream);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "connection refused");
  auto code = Socks5ReplyError::from(reply.error());
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, 0x05);
  EXPECT_EQ(stream.consumed(), 3u);
}

TEST(ReadReply, AcceptsAnyReservedByte) {
  // The third byte is 0xFF where a zero is usual, and the reply is still accepted. The name is one
  // letter long and the port 0x00 0x35 is 53.
  BufferStream stream({0x05, 0x00, 0xFF, 0x03, 0x01, 'h', 0x00, 0x35});
  auto reply = readReply(stream);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(std::get<DomainAddr>(*reply), (DomainAddr{"h", 53}));
}

TEST(ReadReply, Faults) {
  struct Case {
    Bytes input;
    std::string message;
  };
  // The header is read as three bytes and the address type as a separate step, so input that stops
  // after three good bytes fails with "read ATYP", not "read header".
  for (const auto& c : std::vector<Case>{
           {{0x05, 0x00}, "read header: unexpected EOF"},
           {{}, "read header: EOF"},
           {{0x04, 0x00, 0x00}, "unsupported SOCKS version: got 0x04"},
           {{0x05, 0x00, 0x00}, "read ATYP: EOF"},
           {{0x05, 0x00, 0x00, 0x03, 0x00}, "domain name is empty"},
           {{0x05, 0x00, 0x00, 0x02}, "invalid address type: 0x02"},
           {{0x05, 0x00, 0x00, 0x01, 1, 2, 3, 4, 0x01}, "read port: unexpected EOF"},
       }) {
    BufferStream stream(c.input);
    auto reply = readReply(stream);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), c.message);
  }
}

TEST(Socks5ReplyError, TextsByCode) {
  // Codes 0x01 to 0x08 have their own texts. The others tried here fall back to one that shows the
  // code as two upper-case hex digits.
  const std::vector<std::pair<std::uint8_t, std::string>> table = {
      {0x01, "general SOCKS server failure"}, {0x02, "connection not allowed"},
      {0x03, "network unreachable"},          {0x04, "host unreachable"},
      {0x05, "connection refused"},           {0x06, "TTL expired"},
      {0x07, "command not supported"},        {0x08, "address type not supported"},
      {0x09, "unknown SOCKS5 error (0x09)"},  {0x0A, "unknown SOCKS5 error (0x0A)"},
      {0xFF, "unknown SOCKS5 error (0xFF)"},
  };
  for (const auto& [code, message] : table) {
    Socks5ReplyError e{code};
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(e.error().message(), message);
    EXPECT_TRUE(is(e.error(), ErrSocks5Reply));
    // Found again behind a wrapping, and not mistaken for another code.
    auto found = Socks5ReplyError::from(wrap("send CONNECT command", e.error()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->code, code);
  }
  // The code comes from the error's identity, not its wording: a plain error with the same text as
  // code 0x05 yields nothing.
  EXPECT_FALSE(Socks5ReplyError::from(Error::plain("connection refused")));
}

}  // namespace
}  // namespace quorlix::socks5
