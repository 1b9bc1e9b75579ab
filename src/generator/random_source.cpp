/*
 * Turns a 64-bit Mersenne Twister into the two kinds of draw the generator uses. The process-wide
 * source owns a seeded engine and passes its draws to an EngineRandom over it; its draw methods
 * take no lock themselves, so callers keep hold() for the batch.
 */
#include "generator/random_source.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace quorlix::generator {

// The distribution includes both bounds, hence n - 1; an n of 0 would wrap to the whole 64-bit
// range.
uint64_t EngineRandom::uniformBelow(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(engine_); }

double EngineRandom::uniformReal() {
  // The top 53 bits scaled by 2^-53: exact, and never 1.0.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

namespace {

class ProcessRandom final : public RandomSource {
 public:
  ProcessRandom() : engine_(seeded()), draws_(engine_) {}
  uint64_t uniformBelow(uint64_t n) override { return draws_.uniformBelow(n); }
  double uniformReal() override { return draws_.uniformReal(); }
  std::unique_lock<std::mutex> hold() override { return std::unique_lock(mutex_); }

 private:
  static std::mt19937_64 seeded() {
    std::random_device device;
    std::array<std::random_device::result_type, 8> words{};
    for (auto& w : words) w = device();
    std::seed_seq seq(words.begin(), words.end());
    return std::mt19937_64(seq);
  }

  std::mutex mutex_;
  std::mt19937_64 engine_;
  // Refers to engine_ above, which is declared first so that it is seeded before this is built.
  EngineRandom draws_;
};

}  // namespace

RandomSource& processRandom() {
  static ProcessRandom source;
  return source;
}

}  // namespace quorlix::generator
