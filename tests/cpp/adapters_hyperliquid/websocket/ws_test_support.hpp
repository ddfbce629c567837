// Shared pieces of the WebSocket tests: a handler that records the loop's calls, and
// settings with short delays.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/websocket/message_handler.hpp"

namespace vaskor::hyperliquid::wstest {

// Records "message:{text}", "connected", "disconnected" and "error:{text}" in call order.
class RecordingHandler final : public WsMessageHandler {
 public:
  void on_message(std::string text) const override { add("message:" + text); }
  void on_connected() const override { add("connected"); }
  void on_disconnected() const override { add("disconnected"); }
  void on_error(std::string error) const override { add("error:" + error); }

  // Returns a copy made under the lock, so a test can examine it while another thread goes on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // The one place that writes the list; all four callbacks go through it, so their relative order
  // is the order in which they took the lock.
  void add(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Mutable, like the list it guards, because the callbacks are const overrides and still have to
  // record.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

// Only the socket URL and the reconnect settings vary between tests. `limit` is passed on as it
// is, including nullopt, and the delays are in milliseconds.
inline HyperliquidAdapterConfig ws_settings(std::string url, std::optional<std::uint32_t> limit,
                                            std::uint64_t initial_ms = 10, std::uint64_t max_ms = 1000,
                                            double multiplier = 2.0) {
  auto config = HyperliquidAdapterConfig::with_endpoints(std::move(url), "http://127.0.0.1:9", false);
  config.max_reconnect_attempts = limit;
  config.reconnect_initial_delay_ms = initial_ms;
  config.reconnect_max_delay_ms = max_ms;
  config.reconnect_backoff_multiplier = multiplier;
  return config;
}

}  // namespace vaskor::hyperliquid::wstest
