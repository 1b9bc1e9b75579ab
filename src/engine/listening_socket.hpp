#pragma once
// Whether a started proxy copy has begun to listen, decided from the copy's
// own sockets. A connect to the port would not do: when another program
// already holds the port, the connect succeeds although our copy failed to
// bind and is about to exit.
#include "engine/port.hpp"
#include "engine/process_id.hpp"

namespace quorlix::engine {

// True when a process of the process group `group` (its leader, or anything
// the leader started that stayed in the group) holds a TCP socket listening
// on `port`, over IPv4 or IPv6. Reads the kernel's socket tables and the
// processes' descriptors under /proc; false when /proc cannot tell.
bool groupListensOn(Pid group, Port port);

}  // namespace quorlix::engine
