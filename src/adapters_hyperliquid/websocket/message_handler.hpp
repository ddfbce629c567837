// What the WebSocket connection loop reports to, and the market-data handler that reads
// every received text as a feed message and hands it to a callback.
#pragma once

#include <functional>
#include <string>

#include "adapters_hyperliquid/websocket/ws_message.hpp"

namespace vaskor::hyperliquid {

// The loop calls one operation at a time, on its own thread, and goes on when it returns.
// No operation fails or waits.
class WsMessageHandler {
 public:
  virtual ~WsMessageHandler() = default;
  virtual void on_message(std::string text) const = 0;  // every text frame, and binary frames of valid UTF-8
  virtual void on_connected() const = 0;                // after each successful connection attempt
  virtual void on_disconnected() const = 0;             // after each connection has ended
  virtual void on_error(std::string error) const = 0;   // a failed connection attempt or read
};

class MarketDataHandler final : public WsMessageHandler {
 public:
  using Callback = std::function<void(HyperliquidWsMessage)>;

  explicit MarketDataHandler(Callback callback) : callback_(std::move(callback)) {}

  // Parses the text; a message goes to the callback, the pong answering the loop's ping
  // is dropped, any other failure becomes one WARN event (the reason only, never the
  // received text).
  void on_message(std::string text) const override;
  void on_connected() const override;
  void on_disconnected() const override;
  void on_error(std::string error) const override;

 private:
  Callback callback_;
};

}  // namespace vaskor::hyperliquid
