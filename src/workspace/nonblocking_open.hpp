#pragma once
// Opening a workspace file at start without ever blocking. O_NONBLOCK keeps a
// FIFO (or a device that waits for a peer) in place of a file from stalling
// open(); such a file is then refused, so that no later read can stall either.
// A directory is let through: every caller reports it in its own words when it
// reads or writes.
#include <string>

#include "core/error.hpp"

namespace quorlix::workspace {

// open(2) with `flags` plus O_NONBLOCK, O_NOCTTY and O_CLOEXEC, retried on
// EINTR. A failed open is the system error ("open <path>: ..."); a file that
// is neither a regular file nor a directory is closed again and refused in the
// same form, "open <path>: not a regular file". On success the caller owns the
// descriptor.
Result<int> openWithoutBlocking(const std::string& path, int flags);

}  // namespace quorlix::workspace
