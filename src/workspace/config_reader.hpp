#pragma once
// Reading config.json into a Config, and the one rule enforced on its content:
// no text may hold white space or a control character.
#include <string_view>

#include "core/error.hpp"
#include "workspace/config.hpp"
#include "workspace/config_validate.hpp"

namespace quorlix::workspace {

// Reads "config.json" of the working directory, parses it and refuses a text
// with white space or a control character. On failure the error reads
// "config_open_failed: ", "config_parse_failed: " or "space_in_value: " and the reason.
Result<Config> checkConfig();

// Parses a configuration document by the reading rules: member names matched
// exactly, else without regard to case; unknown members ignored; a later
// member replaces an earlier one; null or missing leaves a field empty;
// integers only as whole JSON numbers in the int32 range. The error is the
// plain description of the fault (checkConfig puts "config_parse_failed: " in front).
Result<Config> parseConfig(std::string_view text);

}  // namespace quorlix::workspace
