#pragma once
// Reading config.json into a Config, and the one rule enforced on its content:
// no text may hold white space or a control character.
#include <string_view>

#include "core/error.hpp"
#include "workspace/config.hpp"
#include "workspace/config_validate.hpp"

namespace quorlix::workspace {

inline const Error ErrConfigOpenFailed = Error::fixed("config_open_failed");
inline const Error ErrConfigParseFailed = Error::fixed("config_parse_failed");
inline const Error ErrSpaceInValue = Error::fixed("space_in_value");

// Reads "config.json" of the working directory, parses it and refuses a text
// with white space or a control character. On failure the error is ErrConfigOpenFailed,
// ErrConfigParseFailed (each with the reason after it) or ErrSpaceInValue.
Result<Config> checkConfig();

// Parses a configuration document by the reading rules: member names matched
// exactly, else without regard to case; unknown members ignored; a later
// member replaces an earlier one; null or missing leaves a field empty;
// integers only as whole JSON numbers in the int32 range. The error is the
// plain description of the fault (checkConfig puts ErrConfigParseFailed in front).
Result<Config> parseConfig(std::string_view text);

}  // namespace quorlix::workspace
