// The asynchronous runtime a WebSocket stream runs on: an I/O context with timers and
// sockets, driven by the thread that runs the stream. Name resolution runs on the
// context's own resolver thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace vaskor::hyperliquid {

namespace detail {
struct WsStopState;
}

// Stops a runtime from any thread: a running stream returns from its run, and one whose
// run has not begun returns at once when it begins. Copies share one stop.
class WsStopSource {
 public:
  WsStopSource();

  void request_stop() const;
  bool stop_requested() const;

 private:
  friend class WsRuntime;
  std::shared_ptr<detail::WsStopState> state_;
};

class WsRuntime {
 public:
  // Fails with the system's text when the I/O context cannot be made.
  static std::expected<WsRuntime, std::string> create();

  WsRuntime(WsRuntime&&) noexcept;
  WsRuntime& operator=(WsRuntime&&) noexcept;
  ~WsRuntime();

  // From now on `source` stops this runtime.
  void stop_with(const WsStopSource& source);

  struct Impl;  // holds the I/O context; defined for the WebSocket translation units only
  Impl& impl() const { return *impl_; }

 private:
  explicit WsRuntime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaskor::hyperliquid
