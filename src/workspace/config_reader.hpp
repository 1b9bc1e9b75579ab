#pragma once
// Reading config.json into a Config. The file is decoded once, and checked as
// it is decoded: the type of every member, the rule on texts (no white space,
// no control character) and whether the generator section can be drawn from.
#include <string_view>

#include "core/error.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

// Reads "config.json" of the working directory and parses it. On failure the
// error reads "config_open_failed: ", "config_parse_failed: " or
// "space_in_value: " and the reason.
Result<Config> checkConfig();

// Parses a configuration document by the reading rules: member names matched
// exactly, else without regard to case; unknown members ignored; a later
// member replaces an earlier one; null or missing leaves a field empty;
// integers only as whole JSON numbers in the int32 range. The error is the
// plain description of the fault (checkConfig puts "config_parse_failed: " in
// front); when the document reads but a text breaks the rule, it is the
// ErrSpaceInValue of the first such text among the values that stand. A
// generator section that cannot be drawn from is no error here: it is kept in
// GeneratorConfig::drawFault.
Result<Config> parseConfig(std::string_view text);

}  // namespace quorlix::workspace
