#pragma once
// The two input lists of the main mode: target URLs from a file in "targets"
// (or one URL given directly), strategy lines from a file in "strategies".
// Order and duplicates are kept. A list that comes out empty is refused: a run
// over nothing would only write scores of 0 %.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/target_url.hpp"

namespace quorlix::workspace {

// A flag value that is a URL is the whole list; any other value names a file
// in "targets", read by processFile. Each target is parsed here, once for the
// whole run.
Result<std::vector<TargetURL>> loadTargets(std::string_view targetFlag);

// The non-empty lines of "strategies/<name>", trimmed of white space.
// Both lists drop a UTF-8 byte-order mark at the start of the file.
Result<std::vector<std::string>> loadStrategies(std::string_view strategiesFileFlag);

// Reads a targets file: each line trimmed of blanks, lines that do not begin
// with http:// or https:// skipped (comments, headers, blank lines), and every
// other line held to the rule of the --target flag (parseTargetURL). A line
// that fails it is refused as "<path> line <n>: <reason>". A line that only
// begins so once its blanks are removed ("https: //x") is a URL line too, and
// refused for its blank.
Result<std::vector<TargetURL>> processFile(std::string_view path);

// A targets line with the blanks (U+0020) at both ends removed; blanks inside
// stay, for the URL rule to refuse.
std::string processLine(std::string_view line);
// True when a processed targets line is a URL line: it begins with http:// or
// https:// once its blanks are removed.
bool isValidLine(std::string_view line);

}  // namespace quorlix::workspace
