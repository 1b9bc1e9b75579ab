#pragma once
// Who listens on a TCP port, decided from the kernel's socket tables and the
// processes' descriptors under /proc. A connect to the port would not do: when
// another program already holds the port, the connect succeeds although our
// copy failed to bind and is about to exit.
#include <optional>
#include <string>

#include "core/error.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"

namespace quorlix::engine {

// Empty when /proc shows this machine's listening TCP sockets
// (/proc/net/tcp can be read and has its header line); otherwise what is
// missing. Without them no copy could ever be seen listening.
Error checkListeningTablesReadable();

// True when a process of the process group `group` (its leader, or anything
// the leader started that stayed in the group) holds a TCP socket listening
// on 127.0.0.1:`port` or on a wildcard address that covers it (0.0.0.0, ::,
// ::ffff:127.0.0.1). A socket on ::1 or another address does not count.
bool groupListensOn(Pid group, Port port);

// "<command name> (pid <pid>)" of a process holding a socket that listens on
// `port` (any address), when /proc shows one.
std::optional<std::string> portHolder(Port port);

}  // namespace quorlix::engine
