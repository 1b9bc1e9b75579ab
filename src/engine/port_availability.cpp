/*
 * Checks the workers' ports in order by really binding and listening on each, and stops at the
 * first that fails. The socket is closed again at once, so a success reserves nothing and the port
 * can still be taken later; portTakenNote words the message for that case. A search of /proc for
 * the holder follows only when a port is in use.
 */
#include "engine/port_availability.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "core/error.hpp"
#include "engine/listening_socket.hpp"
#include "engine/port.hpp"
#include "workspace/byedpi_config.hpp"

namespace quorlix::engine {
namespace {

// 0 when a listening socket could be made on 127.0.0.1:port, else errno.
int tryListen(Port port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port.value);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int err = 0;
  // The option must be set before bind: without it, old connections in TIME_WAIT could make a free
  // port look taken.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    // Saved before close, which may overwrite errno.
    err = errno;
  }
  ::close(fd);
  return err;
}

}  // namespace

Error checkWorkerPortsFree(const workspace::ByedpiConfig& config, int threads) {
  // A negative count checks no port, and one above kMaxThreads is cut to it.
  const int used = std::clamp(threads, 0, workspace::kMaxThreads);
  for (int worker = 0; worker < used; ++worker) {
    const Port port{static_cast<std::uint16_t>(config.threadPorts[static_cast<std::size_t>(worker)])};
    const int err = tryListen(port);
    if (err == 0) continue;
    const std::string where = fmt::format("port {} ({} in config.json)", port.value,
                                          workspace::threadPortKey(static_cast<std::size_t>(worker)));
    // Other failures, such as EACCES on a privileged port, have no holder to name.
    if (err != EADDRINUSE) return Error::plain(fmt::format("{} cannot be used: {}", where, errnoReason(err)));
    const std::optional<std::string> holder = portHolder(port);
    return Error::plain(fmt::format("{} is in use by another program{}; free it or give the worker another port", where,
                                    holder ? ": " + *holder : std::string()));
  }
  return {};
}

std::string portTakenNote(int strategies, Port port, int worker) {
  return fmt::format("{} {} not tested: port {} ({}) was taken by another program", strategies,
                     strategies == 1 ? "strategy was" : "strategies were", port.value,
                     workspace::threadPortKey(static_cast<std::size_t>(worker)));
}

}  // namespace quorlix::engine
