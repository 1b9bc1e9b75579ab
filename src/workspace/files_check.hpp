#pragma once
// Start-up checks of the working directory: the proxy executable, the result
// files (emptied here), the strategies and targets directories and the
// configuration. Every path is relative to the current working directory.
#include <array>
#include <string_view>

#include "core/error.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

// The result files inside "results", in score-bucket order.
extern const std::array<std::string_view, 12> resultFileNames;

// Runs every check in order and stops at the first fault; on success returns
// the configuration read from config.json.
Result<Config> CheckFiles();

Error checkByeDPI();
Error checkResults();
Error checkStrategies();
Error checkTargets();

Error validateDirectory(std::string_view path);
Error validateRegularFile(std::string_view path);
Error verifyFileReadable(std::string_view path);
Error verifyFileWritable(std::string_view path);
Error verifyFileReadWritable(std::string_view path);
Error verifyExecutable(std::string_view path);
Error resetFileContents(std::string_view path);
Error testDirectoryWritable(std::string_view path);

}  // namespace quorlix::workspace
