// The asynchronous runtime a WebSocket stream runs on: an I/O context with timers and
// sockets, driven by the thread that runs the stream. Name resolution runs on the
// context's own resolver thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace vaskor::hyperliquid {

class WsRuntime {
 public:
  // Fails with the system's text when the I/O context cannot be made.
  static std::expected<WsRuntime, std::string> create();

  WsRuntime(WsRuntime&&) noexcept;
  WsRuntime& operator=(WsRuntime&&) noexcept;
  ~WsRuntime();

  struct Impl;  // holds the I/O context; defined for the WebSocket translation units only
  Impl& impl() const { return *impl_; }

 private:
  explicit WsRuntime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaskor::hyperliquid
