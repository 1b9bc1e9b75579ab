#pragma once
// Line-by-line reading of the list files. A line ends at a line feed; one
// carriage return right before it, or at the very end of the file, is
// dropped. A line longer than kMaxLineBytes fails the read as soon as the
// limit is passed, so a huge line is never held in memory.
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/error.hpp"

namespace quorlix::workspace {

// Bytes a line may hold before its line feed, a carriage return counted.
constexpr std::size_t kMaxLineBytes = 65535;

// Reads the open descriptor to its end and hands each line to onLine. Fails
// with "line <n> is longer than the limit of 65535 bytes" or with the system
// error of the read ("read <path>: ...").
Error readLines(int fd, std::string_view path, const std::function<void(std::string_view)>& onLine);

}  // namespace quorlix::workspace
