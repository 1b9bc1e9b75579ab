#pragma once
// A random source that hands out prepared values and records every draw, so a
// test can see exactly which draws happen and in which order.
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator/random_source.hpp"

namespace quorlix::generator::testing {

class ScriptedRandom : public RandomSource {
 public:
  // Values for uniformBelow and uniformReal, consumed in order.
  std::deque<uint64_t> below;
  std::deque<double> reals;
  // "below N" or "real", one entry per draw.
  std::vector<std::string> draws;

  uint64_t uniformBelow(uint64_t n) override {
    draws.push_back("below " + std::to_string(n));
    if (below.empty()) throw std::logic_error("unscripted uniformBelow(" + std::to_string(n) + ")");
    uint64_t v = below.front();
    below.pop_front();
    if (v >= n) throw std::logic_error("scripted value out of range");
    return v;
  }
  double uniformReal() override {
    draws.push_back("real");
    if (reals.empty()) throw std::logic_error("unscripted uniformReal()");
    double v = reals.front();
    reals.pop_front();
    return v;
  }
};

}  // namespace quorlix::generator::testing
