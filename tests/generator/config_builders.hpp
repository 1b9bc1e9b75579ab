#pragma once
// Small configurations built in code, each test changing what it examines.
#include <string>

#include "workspace/config.hpp"

namespace quorlix::generator::testing {

using workspace::ArgumentConfig;
using workspace::ArgumentValueConfig;
using workspace::Config;
using workspace::ModifierConfig;

inline ModifierConfig modifier(int32_t weight, int32_t minOffset, int32_t maxOffset) {
  ModifierConfig m;
  m.weight = weight;
  m.minOffset = minOffset;
  m.maxOffset = maxOffset;
  return m;
}

inline ArgumentConfig weighted(int32_t weight) {
  ArgumentConfig a;
  a.own.weight = weight;
  return a;
}

inline ArgumentValueConfig addon(int32_t weight) {
  ArgumentValueConfig a;
  a.weight = weight;
  return a;
}

// One desync argument ("split", weight 1), one modifier "no_flag" at offset 1,
// one desync per line, one line.
inline Config minimalConfig() {
  Config c;
  c.generator.main.minDesyncsPerLine = 1;
  c.generator.main.maxDesyncsPerLine = 1;
  c.generator.main.linesToGenerate = 1;
  c.generator.arguments["split"] = weighted(1);
  c.generator.modifiers["no_flag"] = modifier(1, 1, 1);
  return c;
}

}  // namespace quorlix::generator::testing
