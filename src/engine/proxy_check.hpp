#pragma once
// Whether the proxy file can run on this machine at all, told before a run
// empties its results: a program for another CPU, a dynamically linked one
// whose loader is missing or a file on a noexec mount would otherwise give
// every strategy a 0 % verdict that no probe earned.
#include <chrono>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "engine/copy_sentinel.hpp"

namespace quorlix::engine {

// How long the check lets the copy run before it stops it and passes.
inline constexpr std::chrono::seconds kProxyCheckWait{2};

// For a spawn's errno that means the file cannot be executed here (ENOEXEC,
// ENOENT, EACCES, EPERM, ENOTDIR, ELIBBAD): "<path> cannot be run: <reason>"
// with a hint per error; nullopt for any other errno.
std::optional<std::string> unrunnableProxyMessage(const std::string& path, int errnum);

// Runs `path --version` once (the proxy prints its version and exits at
// once) with the copies' environment, and waits at most kProxyCheckWait. An
// exec failure, or a wrapper whose shell could not run the program it names
// (exit status 126 or 127), is the error; a copy still running is stopped and
// passes, as does every other end. The copy is announced to `sentinel`.
Error checkProxyRuns(const std::string& path, CopySentinel& sentinel);

}  // namespace quorlix::engine
