/*
 * Wraps an eventfd whose counter is not read here, so one write leaves it readable, and lets
 * cancelled contexts do that write through registered callbacks.
 */
#include "core/wake_event.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "core/context.hpp"

namespace quorlix {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) creationErrno_ = errno;
}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::signal() const noexcept {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter (never reached by adding ones) is still readable: nothing lost.
  [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

WakeOnCancel::WakeOnCancel(std::initializer_list<const Context*> contexts) {
  if (!event_.valid()) return;
  registrations_.reserve(contexts.size());
  // The callbacks capture this, so the object must keep its address; the deleted copy operations
  // ensure that.
  for (const Context* ctx : contexts) registrations_.push_back(ctx->onCancel([this] { event_.signal(); }));
}

}  // namespace quorlix
