// The DATA payload of an HTTP/3 response stream, however its bytes are cut.
#include "probe/quic/http3_data_frames.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix::probe::test {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HTTP3DataFrames, CountsOnlyDataPayloadWhereverTheChunksAreCut) {
  const std::string big(70, 'b');
  // HEADERS (3 bytes), DATA "hello", an unknown frame type with a two-byte
  // type, DATA of 70 bytes with a two-byte length, an empty DATA frame.
  const auto stream = bytes({{0x01, 0x03},
                             text("xyz"),
                             {0x00, 0x05},
                             text("hello"),
                             {0x40, 0x21, 0x02, 0x01, 0x02},
                             {0x00, 0x40, 0x46},
                             text(big),
                             {0x00, 0x00}});
  for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
    HTTP3DataFrames frames;
    std::string body;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
      const std::size_t n = std::min(cut, stream.size() - at);
      for (auto piece : frames.feed(std::span(stream).subspan(at, n))) body.append(piece.begin(), piece.end());
    }
    EXPECT_EQ(body, "hello" + big) << "chunks of " << cut;
    EXPECT_EQ(frames.total(), 75) << "chunks of " << cut;
  }
}

}  // namespace
}  // namespace quorlix::probe::test
