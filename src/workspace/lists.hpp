#pragma once
// The two input lists of the main mode: target URLs from a file in "targets"
// (or one URL given directly), strategy lines from a file in "strategies".
// Order and duplicates are kept; both lists may come out empty.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace quorlix::workspace {

// A flag value that is a URL is the whole list, unchanged; any other value
// names a file in "targets", read by processFile.
Result<std::vector<std::string>> loadTargets(std::string_view targetFlag);

// The non-empty lines of "strategies/<name>", trimmed of white space.
Result<std::vector<std::string>> loadStrategies(std::string_view strategiesFileFlag);

// Reads a targets file: blanks removed from each line, lines that are not
// http:// or https:// URLs skipped.
Result<std::vector<std::string>> processFile(std::string_view path);

// A targets line with every blank (U+0020) removed.
std::string processLine(std::string_view line);
// True when a processed targets line belongs in the list.
bool isValidLine(std::string_view line);

}  // namespace quorlix::workspace
