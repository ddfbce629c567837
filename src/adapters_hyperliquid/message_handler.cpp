/*
 * Parses incoming websocket text and passes each good message to the callback; a text that fails
 * to parse is logged as a warning and dropped, with nothing reported to the caller. Connection
 * events are only logged.
 */
#include "adapters_hyperliquid/message_handler.hpp"

#include <utility>

#include "core_types/log.hpp"

namespace vaskor::hyperliquid {

using log::Level;

namespace {
// Has to equal log_targets::kWebsocket, because filters and tests compare the target exactly.
constexpr const char* kWebsocketLogTarget = "vaskor_adapters_hyperliquid::websocket";
}  // namespace

void MarketDataHandler::on_message(std::string text) const {
  auto message = HyperliquidWsMessage::parse(text);
  if (message) {
    // Without a callback, a parsed message is dropped silently.
    if (callback_) callback_(std::move(*message));
    return;
  }
  VASKOR_LOG(Level::Warn, kWebsocketLogTarget, "Failed to parse Hyperliquid message: " + message.error().message);
}

void MarketDataHandler::on_connected() const {
  VASKOR_LOG(Level::Info, kWebsocketLogTarget, "Hyperliquid market data connected");
}

void MarketDataHandler::on_disconnected() const {
  VASKOR_LOG(Level::Warn, kWebsocketLogTarget, "Hyperliquid market data disconnected");
}

void MarketDataHandler::on_error(std::string error) const {
  VASKOR_LOG(Level::Error, kWebsocketLogTarget, "Hyperliquid market data error: " + std::move(error));
}

}  // namespace vaskor::hyperliquid
