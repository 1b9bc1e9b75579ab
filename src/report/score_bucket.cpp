/*
 * Turns a score into an index into the workspace's table of file names, so bucket numbers and
 * table order must agree.
 */
#include "report/score_bucket.hpp"

#include <cstddef>
#include <string_view>

#include "workspace/result_files.hpp"

namespace quorlix::report {

int scoreBucket(int score) {
  if (score == 0) return 0;
  // Upper bounds are inclusive: 10 gives 1, 11 gives 2.
  for (int bucket = 1; bucket <= 9; ++bucket) {
    if (score <= bucket * 10) return bucket;
  }
  if (score > 99) return 11;
  return 10;
}

std::string_view resultFileName(int score) {
  return workspace::kResultFileNames[static_cast<std::size_t>(scoreBucket(score))];
}

}  // namespace quorlix::report
