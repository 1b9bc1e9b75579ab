#pragma once
// A strategy's score: whole per cent of its planned probes that succeeded.
#include <cstdint>

namespace quorlix::engine {

// successes x 100 / planned with the fraction dropped; 0 when nothing was planned.
int calculateSuccessPercentage(int64_t successes, int64_t planned);

}  // namespace quorlix::engine
