#pragma once
// The QUIC settings a connection is dialled with.
#include <chrono>

namespace quorlix::probe {

struct QUICSettings {
  // The handshake ends when nothing arrives for this long (the connection
  // time-out); it may take longer as a whole while it keeps receiving.
  std::chrono::nanoseconds handshakeIdleTimeout = std::chrono::seconds(5);
  // The connection ends after this long without any packet; 0 = 30 seconds.
  std::chrono::nanoseconds maxIdleTimeout{0};
  // A PING goes out after this long without traffic; 0 = none.
  std::chrono::nanoseconds keepAlivePeriod{0};
};

inline constexpr std::chrono::seconds kDefaultQUICMaxIdleTimeout{30};

}  // namespace quorlix::probe
