/*
 * Turns probe counts into a whole percentage, multiplying first: 2 of 3 gives 66.
 */
#include "engine/strategy_score.hpp"

#include <cstdint>

namespace quorlix::engine {

int calculateSuccessPercentage(int64_t successes, int64_t planned) {
  if (planned == 0) return 0;
  return static_cast<int>(successes * 100 / planned);
}

}  // namespace quorlix::engine
