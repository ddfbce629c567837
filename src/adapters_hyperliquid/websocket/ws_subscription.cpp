/*
 * Builds the request text for a subscription, choosing the type name and the extra members by its
 * kind.
 */
#include "adapters_hyperliquid/websocket/ws_subscription.hpp"

#include "adapters_hyperliquid/json/json_writer.hpp"

namespace vaskor::hyperliquid {
namespace {

const char* type_name(WsSubscriptionKind kind) {
  switch (kind) {
    case WsSubscriptionKind::AllMids:
      return "allMids";
    case WsSubscriptionKind::L2Book:
      return "l2Book";
    case WsSubscriptionKind::Trades:
      return "trades";
    case WsSubscriptionKind::Candle:
      return "candle";
    case WsSubscriptionKind::UserFills:
      return "userFills";
    case WsSubscriptionKind::UserOrders:
      return "userOrders";
    case WsSubscriptionKind::UserFunding:
      return "userFunding";
    // Leaves the switch for the shared return below, which also gives a value outside the enum a
    // name.
    case WsSubscriptionKind::Notification:
      break;
  }
  return "notification";
}

bool per_coin(WsSubscriptionKind kind) {
  return kind == WsSubscriptionKind::L2Book || kind == WsSubscriptionKind::Trades ||
         kind == WsSubscriptionKind::Candle;
}

}  // namespace

std::string WsSubscription::to_message() const {
  std::string out;
  // Returns before anything is written, so the caller sees an empty text and not half an object.
  // It also makes reading *coin below valid.
  if (per_coin(kind) && !coin) return out;
  JsonWriter w(out);
  w.begin_object().key("method").value("subscribe").key("subscription").begin_object();
  w.key("type").value(type_name(kind));
  if (per_coin(kind)) w.key("coin").value(*coin);
  // A candle subscription for coin "BTC" ends as
  // {"method":"subscribe","subscription":{"type":"candle","coin":"BTC","interval":"1m"}}.
  if (kind == WsSubscriptionKind::Candle) w.key("interval").value("1m");
  w.end_object().end_object();
  return out;
}

}  // namespace vaskor::hyperliquid
