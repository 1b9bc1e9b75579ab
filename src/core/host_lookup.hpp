#pragma once
// Host names looked up with the system's resolver, bounded by a Context.
// getaddrinfo has no time-out or cancellation of its own, and the static
// builds' C library has no asynchronous form of it; so a name is looked up
// on a thread of its own, which the caller waits for until its context ends
// and then leaves to finish alone. A dead or slow resolver thus holds no
// caller past its deadline or a cancellation; the thread ends with the
// resolver's own time-out.
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"

namespace quorlix {

// Every IPv4 and IPv6 address of host:port for the socket type (SOCK_STREAM,
// SOCK_DGRAM), in the resolver's order. The port is numeric. A numeric host
// is converted at once, without a lookup; an empty one means the loopback
// addresses. A name is looked up in lower case: host names are
// case-insensitive, and some C libraries' hosts-file lookup is not.
// Errors read "lookup <host>: <reason>"; when ctx ends first, the reason is
// ctx's error, which is() finds.
Result<std::vector<SocketAddress>> lookupHost(const Context& ctx, std::string_view host, std::string_view port,
                                              int socktype);

}  // namespace quorlix
