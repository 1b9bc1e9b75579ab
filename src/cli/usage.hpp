#pragma once
// The usage text: the only help the user sees for the flags.
#include <iosfwd>
#include <string_view>

namespace quorlix::cli {

// Prints the whole usage text (26 lines).
void customUsage(std::ostream& out);

// Prints one flag entry: the left column padded to 36 characters, then the
// description, whose further lines (after each line feed) start at column 40.
void printArg(std::ostream& out, std::string_view left, std::string_view description);

}  // namespace quorlix::cli
