/*
 * Places limit and market orders and records the ones that come to rest. Both kinds become a
 * PlaceOrderRequest, a market order first getting its price from the fetched mid prices, and then
 * go through place_order: sign_order checks and signs, the POST sends the bytes, and the decoded
 * reply decides whether the order is tracked. The client order id ties the request, the tracker
 * entry and the result together.
 */
#include "adapters_hyperliquid/exchange/exchange_orders.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "adapters_hyperliquid/exchange/exchange_action.hpp"
#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/exchange/nonce_manager.hpp"
#include "adapters_hyperliquid/exchange/trader_decimal.hpp"
#include "adapters_hyperliquid/info/info_requests.hpp"
#include "adapters_hyperliquid/log_targets.hpp"
#include "core_types/log.hpp"
#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid {
namespace {

constexpr const char* kLogTarget = log_targets::kExecution;

PlaceOrderRequest new_request(ExchangeClient& client, std::string_view coin, bool is_buy, double size, double price,
                              Tif tif, bool reduce_only) {
  PlaceOrderRequest request;
  request.coin = std::string(coin);
  // Drawing the id advances the client's nonces, so a request costs a nonce even if it is never
  // sent.
  request.cloid = cloid_from_nonce(client.nonces().next_nonce());
  request.kind = OrderKind::limit(tif);
  request.price = price;
  request.size = size;
  request.is_buy = is_buy;
  request.reduce_only = reduce_only;
  return request;
}

// The exchange id of the order when the reply says it rests on the book. An order action
// here carries one order, so its reply speaks of one order: should it hold several
// statuses, any resting one counts the order (once), since counting an order that is not
// open only refuses orders early while missing an open one could pass the limit.
std::optional<std::uint64_t> resting_order_id(const PlaceOrderResponse& reply) {
  // Both nested parts are optional in a decoded reply and have to be tested before they are read.
  if (reply.status != "ok" || !reply.response || !reply.response->data) return std::nullopt;
  for (const OrderStatus& status : reply.response->data->statuses)
    if (const auto* resting = std::get_if<OrderStatus::Resting>(&status.value)) return resting->resting.oid;
  return std::nullopt;
}

// "Order submitted: BUY 0.01 BTC @ 50000"
std::string submitted_message(const PlaceOrderRequest& request) {
  std::string message = "Order submitted: ";
  message += request.is_buy ? "BUY " : "SELL ";
  text::append_shortest(message, request.size);
  message += ' ';
  message += request.coin;
  message += " @ ";
  text::append_shortest(message, request.price);
  return message;
}

}  // namespace

double slipped_price(double mid, std::uint32_t slippage_bps, bool is_buy) {
  // 10000 basis points are the whole price: for a mid of 100 and 50 bps the factor is 1.005, so a
  // buy goes to 100.5 and a sell to about 99.50. Dividing keeps the sell price of a positive mid
  // above zero: at 10000 bps it is 50, where subtracting would give 0.
  const double factor = static_cast<double>(slippage_bps) / 10000.0 + 1.0;
  return is_buy ? mid * factor : mid / factor;
}

PlaceOrderRequest limit_order_request(ExchangeClient& client, std::string_view coin, bool is_buy, double size,
                                      double price, bool post_only, bool reduce_only) {
  return new_request(client, coin, is_buy, size, price, post_only ? Tif::Alo : Tif::Gtc, reduce_only);
}

ExchangeResult<OrderResult> place_limit_order(ExchangeClient& client, std::string_view coin, bool is_buy, double size,
                                              double price, bool post_only, bool reduce_only) {
  return place_order(client, limit_order_request(client, coin, is_buy, size, price, post_only, reduce_only));
}

ExchangeResult<OrderResult> place_market_order(ExchangeClient& client, std::string_view coin, bool is_buy,
                                               double size, std::uint32_t slippage_bps) {
  auto mids = get_all_mids(client);
  if (!mids) return std::unexpected(std::move(mids.error()));
  const auto mid_text = mids->find(std::string(coin));
  if (mid_text == mids->end())
    return std::unexpected(HyperliquidError::invalid_response("No mid price for " + std::string(coin)));
  // Mid prices arrive as text, so a coin that is listed can still fail here, with the parser's own
  // error text.
  const auto mid = parse_decimal(mid_text->second);
  if (!mid) return std::unexpected(HyperliquidError::invalid_response(std::string(decimal_error_text(mid.error()))));
  // Ioc cancels whatever does not fill at once, so the slipped price is the worst the order can
  // trade at and no remainder stays on the book.
  const PlaceOrderRequest request =
      new_request(client, coin, is_buy, size, slipped_price(*mid, slippage_bps, is_buy), Tif::Ioc, false);
  return place_order(client, request);
}

ExchangeResult<MidPrices> get_all_mids(ExchangeClient& client) {
  return decode_body(post_query(client, InfoRequest{"allMids"}.to_json_bytes()), &decode_all_mids);
}

ExchangeResult<ExchangeRequest> sign_order(ExchangeClient& client, const PlaceOrderRequest& request) {
  // The checks all come before the signing nonce is drawn, so a refused request does not use one
  // up.
  const ActionSigner* signer = client.signer();
  if (!signer) return std::unexpected(HyperliquidError::missing_credentials());
  const OrderTracker& tracker = client.order_tracker();
  // The new order must fit under the limit: with a limit of 10, a count of 9 passes and 10 is
  // refused.
  if (tracker.open_order_count() >= tracker.max_open_orders())
    return std::unexpected(
        HyperliquidError::order_limit_exceeded(tracker.open_order_count(), tracker.max_open_orders()));
  const auto asset = client.asset_index(request.coin);
  if (!asset)
    return std::unexpected(HyperliquidError::invalid_response("Unknown asset: " + request.coin +
                                                              ". Call load_asset_metadata() first."));
  ExchangeAction action = ExchangeAction::single_order(request.to_wire(*asset));
  const std::uint64_t nonce = client.nonces().next_nonce();
  return signer->sign_action(std::move(action), nonce, std::nullopt);
}

ExchangeResult<OrderResult> place_order(ExchangeClient& client, const PlaceOrderRequest& request) {
  auto signed_request = sign_order(client, request);
  if (!signed_request) return std::unexpected(std::move(signed_request.error()));
  auto reply =
      decode_body(post_signed(client, *signed_request, RateLimitReply::AsRateLimit), &decode_place_order_response);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The tracker files orders under the client order id, so a resting order without one is not
  // added.
  if (const auto order_id = resting_order_id(*reply); order_id && request.cloid)
    client.order_tracker().add_open_order(*request.cloid, request, *order_id);
  VASKOR_LOG(log::Level::Info, kLogTarget, submitted_message(request));
  // The reply is moved from here, so the tracking above has to read it first.
  return OrderResult::from_response(std::move(*reply), request.cloid);
}

}  // namespace vaskor::hyperliquid
