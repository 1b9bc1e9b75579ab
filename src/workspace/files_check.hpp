#pragma once
// Start-up checks of the working directory: the proxy executable, the result
// files, the strategies and targets directories and the configuration; and the
// emptying of the result files, which waits until a run is about to begin.
// Every path is relative to the current working directory. No open made here
// can block, whatever stands in place of a file.
#include <string_view>

#include "core/error.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

// Runs every check in order and stops at the first fault; on success returns
// the configuration read from config.json.
Result<Config> checkFiles();

Error checkByeDPI();
// Checks that each result file can be read and appended to; changes nothing.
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

// Empties the twelve result files for a new run. Each is first opened for
// writing, so a fault found then leaves every file as it was; the error reads
// "cannot clear file '<path>': ..." either way.
Error resetResultFiles();

}  // namespace quorlix::workspace
