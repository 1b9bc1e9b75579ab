#pragma once
// The usage text: the only help the user sees for the flags.
#include <string>
#include <string_view>

namespace quorlix::cli {

// Appends the whole usage text (26 lines) to `out`.
void customUsage(std::string& out);

// Appends one flag entry: the left column padded to 36 characters, then the
// description, whose further lines (after each line feed) start at column 40.
void printArg(std::string& out, std::string_view left, std::string_view description);

}  // namespace quorlix::cli
