// The market-data entry of the adapter: the WebSocket connection loop with delayed
// subscription, ping/pong/close handling, a heartbeat, bounded waits and reconnection
// with exponential backoff.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/error.hpp"
#include "adapters_hyperliquid/websocket/message_handler.hpp"
#include "adapters_hyperliquid/websocket/ws_runtime.hpp"
#include "adapters_hyperliquid/websocket/ws_subscription.hpp"

namespace vaskor::hyperliquid {

// How long after the start the subscription texts are queued.
inline constexpr std::chrono::milliseconds kSubscriptionDelay{100};

// The wait after `delay_ms`: delay × multiplier, truncated toward zero and saturated to
// the unsigned 64-bit range (a negative or NaN product gives 0), capped at `max_delay_ms`.
std::uint64_t next_reconnect_delay(std::uint64_t delay_ms, double multiplier, std::uint64_t max_delay_ms);

class HyperliquidWsClient {
 public:
  // `subscription_texts` are queued 100 ms after the start for the first connection and
  // again for every later connection, so a reconnected feed is subscribed as before.
  HyperliquidWsClient(HyperliquidAdapterConfig config, std::vector<std::string> subscription_texts);

  // Connects to `ws_url`, hands every received text to `handler` and reconnects with
  // backoff after every failed attempt or ended connection. Returns (with success) only
  // once `max_reconnect_attempts` consecutive attempts have failed, or after a connection
  // ends when the limit is 0; never without a limit, unless the runtime's stop source
  // stops it (then it returns with success at once). An attempt that has not connected
  // within `ws_connect_timeout` fails; a connection on which nothing was sent for
  // `ws_heartbeat_interval` gets a ping text, and one from which nothing at all arrives
  // within `ws_pong_timeout` of that ping ends with a read error. Drives `runtime` on the
  // calling thread and releases it, with whatever is left on it, when the loop ends; the
  // handler is called on that thread, one event at a time.
  std::expected<void, HyperliquidError> run(WsRuntime runtime, const WsMessageHandler& handler) &&;

 private:
  HyperliquidAdapterConfig config_;
  std::vector<std::string> subscription_texts_;
};

// The subscription texts of `subscriptions`, in order, and a MarketDataHandler around
// `callback`, run by HyperliquidWsClient.
std::expected<void, HyperliquidError> run_market_data_stream(WsRuntime runtime, HyperliquidAdapterConfig config,
                                                             const std::vector<WsSubscription>& subscriptions,
                                                             MarketDataHandler::Callback callback);

}  // namespace vaskor::hyperliquid
