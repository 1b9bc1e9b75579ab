#pragma once
// Process file descriptors: a handle that pins one process, so a signal sent
// through it can never reach a later process that reuses the number.

namespace quorlix::engine {

// pidfd_open(2); -1 with errno ENOSYS where the kernel or headers lack it.
int openPidfd(int pid);
// pidfd_send_signal(2); -1 with errno ENOSYS where the kernel or headers lack it.
int sendSignalThroughPidfd(int pidfd, int sig);

}  // namespace quorlix::engine
