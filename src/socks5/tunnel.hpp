#pragma once
// The SOCKS5 requests of a probe, each on a stream of its own to the proxy
// copy: CONNECT gives a tunnel to the target; UDP ASSOCIATE (association.hpp)
// a datagram relay.
#include <chrono>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {

// A stream to the proxy that has been greeted ("no authentication"). The
// connect is bounded by connectTimeout; the stream carries ctx's deadline,
// or without one a provisional deadline connectTimeout ahead, so that a
// silent proxy cannot hold the request that follows. A connect failure reads
// "dial tcp <proxy>: <reason>" and is of the class ErrProxyConnection.
Result<Socket> openControlStream(const Context& ctx, const IPEndpoint& proxy, std::chrono::nanoseconds connectTimeout);

// A CONNECT tunnel to destination: the bytes of the returned stream are the
// target's. It carries ctx's deadline (none without one); cancelling ctx
// aborts the request at once but does not touch the stream once returned.
Result<Socket> openTunnel(const Context& ctx, const IPEndpoint& proxy, const Addr& destination,
                          std::chrono::nanoseconds connectTimeout);

}  // namespace quorlix::socks5
