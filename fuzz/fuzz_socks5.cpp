// libFuzzer target for the SOCKS5 parsers that read what a proxy sends: the
// reply (with readSOCKS5Addr inside it), a bare address, and a UDP datagram.
// The first byte picks the parser; any input must give a value or an error
// with a text, never a crash, and never read past what was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/error.hpp"
#include "fixtures/support/buffer_stream.hpp"
#include "socks5/address.hpp"
#include "socks5/messages.hpp"
#include "socks5/udp_packet.hpp"

using namespace quorlix::socks5;

namespace {

void requireText(const quorlix::Error& err) {
  if (err.message().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::span<const std::uint8_t> input(data + 1, size - 1);
  switch (selector % 3) {
    case 0: {
      BufferStream stream(input.data(), input.size());
      auto reply = readReply(stream);
      if (!reply) requireText(reply.error());
      if (stream.consumed() > input.size()) std::abort();
      break;
    }
    case 1: {
      if (input.empty()) return 0;
      BufferStream stream(input.data() + 1, input.size() - 1);
      auto addr = readSOCKS5Addr(stream, input[0]);
      if (addr) {
        if (addrString(*addr).empty()) std::abort();
      } else {
        requireText(addr.error());
      }
      break;
    }
    default: {
      auto packet = parseUDPPacket(input);
      if (!packet) {
        requireText(packet.error());
        break;
      }
      // The payload must lie inside the datagram.
      if (packet->payload.data() < input.data() ||
          packet->payload.data() + packet->payload.size() > input.data() + input.size()) {
        std::abort();
      }
      break;
    }
  }
  return 0;
}
