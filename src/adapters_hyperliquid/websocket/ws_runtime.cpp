/*
 * Joins a runtime's I/O context to a stop that other threads may request. Both sides share a state
 * whose mutex guards the flag and the context pointer: stop_with() sets the pointer, the runtime's
 * destructor clears it, and request_stop() sets the flag and stops the context if one is attached.
 */
#include "adapters_hyperliquid/websocket/ws_runtime.hpp"

#include <exception>
#include <new>
#include <system_error>

#include "adapters_hyperliquid/websocket/ws_runtime_impl.hpp"

namespace vaskor::hyperliquid {

WsStopSource::WsStopSource() : state_(std::make_shared<detail::WsStopState>()) {}

void WsStopSource::request_stop() const {
  // A source that was moved from has no state.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->requested = true;
  // Called under the lock, so the destructor of Impl cannot destroy the context in the middle of
  // it.
  if (state_->context) state_->context->stop();
}

bool WsStopSource::stop_requested() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

WsRuntime::Impl::~Impl() {
  // This body runs before the members are destroyed, so the pointer is gone before the context is.
  if (!stop) return;
  std::lock_guard lock(stop->mutex);
  stop->context = nullptr;
}

void WsRuntime::Impl::run() {
  if (stop) {
    std::lock_guard lock(stop->mutex);
    if (stop->requested) return;
  }
  // A stop from here on reaches the context itself, which run() then leaves at once.
  context.run();
}

std::expected<WsRuntime, std::string> WsRuntime::create() {
  try {
    return WsRuntime(std::make_unique<Impl>());
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void WsRuntime::stop_with(const WsStopSource& source) {
  // The former source loses its hold on this context. Its lock is released before the next is
  // taken, since passing the same source again would otherwise lock one mutex twice.
  if (impl_->stop) {
    std::lock_guard lock(impl_->stop->mutex);
    impl_->stop->context = nullptr;
  }
  impl_->stop = source.state_;
  std::lock_guard lock(impl_->stop->mutex);
  impl_->stop->context = &impl_->context;
  // Carries over a stop that was requested before the source was attached.
  if (impl_->stop->requested) impl_->context.stop();
}

WsRuntime::WsRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete; its deletion cannot be compiled from the header alone.
WsRuntime::WsRuntime(WsRuntime&&) noexcept = default;
WsRuntime& WsRuntime::operator=(WsRuntime&&) noexcept = default;
WsRuntime::~WsRuntime() = default;

}  // namespace vaskor::hyperliquid
