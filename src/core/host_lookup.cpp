/*
 * Resolves a host and port to IPv4 and IPv6 addresses without letting a slow lookup hold the
 * caller past its context's end. lookupHost first tries the host as a numeric address on the
 * calling thread, then hands the name to a detached thread and waits for its answer or for
 * cancellation. Both threads share one PendingLookup, whose mutex guards the result and the done
 * flag.
 */
#include "core/host_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "core/text.hpp"

namespace quorlix {
namespace {

Error lookupError(std::string_view host, std::string_view reason) {
  return Error::plain(fmt::format("lookup {}: {}", host, reason));
}

// One getaddrinfo call. `flags` adds AI_NUMERICHOST for the numeric try.
Result<std::vector<SocketAddress>> resolve(const std::string& name, const std::string& port, int socktype, int flags,
                                           std::string_view shownHost) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* list = nullptr;
  if (const int rc = ::getaddrinfo(name.empty() ? nullptr : name.c_str(), port.c_str(), &hints, &list); rc != 0) {
    // errno says something only for EAI_SYSTEM; the other codes have their own texts.
    return fail(lookupError(shownHost, rc == EAI_SYSTEM ? errnoReason(errno) : ::gai_strerror(rc)));
  }
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    SocketAddress address;
    // Copied out because freeaddrinfo releases the entries.
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(list);
  if (addresses.empty()) return fail(lookupError(shownHost, "no suitable address"));
  return addresses;
}

// What the lookup thread and its caller share; the thread keeps it alive
// after a caller that stopped waiting has gone.
struct PendingLookup {
  std::mutex mu;
  std::condition_variable_any answered;
  bool done = false;
  // Starts as an empty list, not an error, so it means nothing until done is true.
  Result<std::vector<SocketAddress>> result;
};

}  // namespace

Result<std::vector<SocketAddress>> lookupHost(const Context& ctx, std::string_view host, std::string_view port,
                                              int socktype) {
  const std::string name = toLowerAscii(host);
  const std::string service(port);
  // A failure here only means that the host is not a numeric address, so its error is dropped.
  if (auto numeric = resolve(name, service, socktype, AI_NUMERICHOST, host)) return numeric;
  if (ctx.cancelled()) return fail(wrap(fmt::format("lookup {}", host), ctx.err()));

  auto pending = std::make_shared<PendingLookup>();
  try {
    // Captures copies, since the thread may outlive this call and the text that host views.
    std::thread([pending, name, service, socktype, shown = std::string(host)] {
      // Resolved before locking: the waiting caller needs the mutex to return on cancellation.
      auto result = resolve(name, service, socktype, 0, shown);
      std::lock_guard lock(pending->mu);
      pending->result = std::move(result);
      pending->done = true;
      pending->answered.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return fail(lookupError(host, fmt::format("no thread for the lookup: {}", e.what())));
  }
  std::unique_lock lock(pending->mu);
  pending->answered.wait(lock, ctx.token(), [&] { return pending->done; });
  // Checked before the context, so an answer that arrives together with a cancellation is still
  // used.
  if (pending->done) return std::move(pending->result);
  return fail(wrap(fmt::format("lookup {}", host), ctx.err()));
}

}  // namespace quorlix
