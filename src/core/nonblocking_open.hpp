#pragma once
// Opening a file without ever blocking. O_NONBLOCK keeps a FIFO (or a device
// that waits for a peer) in place of a file from stalling open(); such a file
// is then refused, so that no later read or write can stall either. A
// directory is let through: every caller reports it in its own words when it
// reads or writes (and a write open of one fails anyway).
#include <sys/types.h>

#include <string>

#include "core/error.hpp"

namespace quorlix {

// The refusal of a file that is neither a regular file nor a directory.
inline const Error ErrNotRegularFile = Error::fixed("not a regular file");

// open(2) with `flags` plus O_NONBLOCK, O_NOCTTY and O_CLOEXEC, retried on
// EINTR; `mode` for a file that O_CREAT makes. A failed open is the system
// error ("open <path>: ..."); a file that is neither a regular file nor a
// directory is closed again and refused as "open <path>: not a regular file"
// (ErrNotRegularFile). On success the caller owns the descriptor.
Result<int> openWithoutBlocking(const std::string& path, int flags, mode_t mode = 0);

}  // namespace quorlix
