/*
 * Turns each received text into a feed message for the callback and writes connection events to
 * the log. A text is first tried as a feed message, and only when that fails is it read again as
 * plain JSON to see whether it is a pong, so a feed message costs one parse here.
 */
#include "adapters_hyperliquid/websocket/message_handler.hpp"

#include <string_view>
#include <utility>

#include "adapters_hyperliquid/json/json_reader.hpp"
#include "adapters_hyperliquid/log_targets.hpp"
#include "core_types/log.hpp"

namespace vaskor::hyperliquid {

using log::Level;

namespace {
constexpr const char* kWebsocketLogTarget = log_targets::kWebsocket;

// The exchange's answer to the loop's heartbeat ping: an object whose "channel" is "pong".
bool is_pong(std::string_view text) {
  auto document = json::Document::parse(text);
  if (!document || document->root().kind() != json::Kind::Object) return false;
  json::Members members(document->root());
  std::string_view key;
  json::Value value;
  while (members.next(key, value)) {
    // The first "channel" member decides: a later duplicate is not looked at, and a value of
    // another kind, as in {"channel":1}, means no pong.
    if (key == "channel") return value.kind() == json::Kind::String && value.text() == "pong";
  }
  return false;
}
}  // namespace

void MarketDataHandler::on_message(std::string text) const {
  auto message = HyperliquidWsMessage::parse(text);
  if (message) {
    // Calling an empty std::function would throw, so without a callback the message is dropped
    // silently.
    if (callback_) callback_(std::move(*message));
    return;
  }
  if (is_pong(text)) return;  // it only proves the connection alive, which the loop has seen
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
