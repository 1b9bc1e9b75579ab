#pragma once
// Where the generator's random numbers come from. Two kinds of draw are
// enough: a uniform integer below n and a uniform real in [0, 1).
#include <cstdint>
#include <mutex>
#include <random>

namespace quorlix::generator {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in 0 .. n-1; n must be at least 1.
  virtual uint64_t uniformBelow(uint64_t n) = 0;
  // Uniform in [0, 1).
  virtual double uniformReal() = 0;
  // Exclusive use of the source for a batch of draws. Sources shared between
  // threads return a held lock; private ones an empty one.
  virtual std::unique_lock<std::mutex> hold() { return {}; }
};

// Draws from a caller-owned engine; tests seed it to make draws reproducible.
class EngineRandom : public RandomSource {
 public:
  explicit EngineRandom(std::mt19937_64& engine) : engine_(engine) {}
  uint64_t uniformBelow(uint64_t n) override;
  double uniformReal() override;

 private:
  std::mt19937_64& engine_;
};

// The one process-wide source: an engine seeded from std::random_device on
// first use, so two runs draw independently. Draw only while holding hold().
RandomSource& processRandom();

}  // namespace quorlix::generator
