// Order placement on an exchange client whose owner holds its lock: limit and market
// orders, the mid-price query behind market orders, and the core both share.
//
// Every placement sends one order in one order action. The client order id is a nonce
// written as 16 lowercase hex digits; signing draws a second nonce, and the result carries
// the client order id back. Only a reply with status "ok" that says the order rests puts
// it into the open-order tracker: a filled, refused or status-less reply leaves the
// tracker alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "adapters_hyperliquid/exchange/exchange_http.hpp"
#include "adapters_hyperliquid/exchange/exchange_replies.hpp"
#include "adapters_hyperliquid/exchange/exchange_request.hpp"
#include "adapters_hyperliquid/exchange/order_request.hpp"
#include "adapters_hyperliquid/exchange/trader_records.hpp"
#include "adapters_hyperliquid/info/account_records.hpp"

namespace vaskor::hyperliquid {

class ExchangeClient;

// Time in force Alo when post_only, else Gtc; price and size as given.
ExchangeResult<OrderResult> place_limit_order(ExchangeClient& client, std::string_view coin, bool is_buy, double size,
                                              double price, bool post_only, bool reduce_only);

// The request of place_limit_order, with a fresh client order id drawn from the nonces.
PlaceOrderRequest limit_order_request(ExchangeClient& client, std::string_view coin, bool is_buy, double size,
                                      double price, bool post_only, bool reduce_only);

// An Ioc limit order at the coin's mid price moved by the slippage, never reduce-only.
// The mid prices are fetched first; no nonce is drawn when that fails.
ExchangeResult<OrderResult> place_market_order(ExchangeClient& client, std::string_view coin, bool is_buy,
                                               double size, std::uint32_t slippage_bps);

// {"type":"allMids"} on the information path: mid price text by coin.
ExchangeResult<MidPrices> get_all_mids(ExchangeClient& client);

// Checks (signer, open-order limit, asset index, in that order), signs, posts, tracks a
// resting order and reads the reply into the result with the request's client order id.
ExchangeResult<OrderResult> place_order(ExchangeClient& client, const PlaceOrderRequest& request);

// The steps of place_order before the POST: the checks, the order wire in an action
// grouped "na", a nonce and the signature.
ExchangeResult<ExchangeRequest> sign_order(ExchangeClient& client, const PlaceOrderRequest& request);

// mid × (1 + bps / 10000) for a buy, mid ÷ (1 + bps / 10000) for a sell; not rounded.
double slipped_price(double mid, std::uint32_t slippage_bps, bool is_buy);

}  // namespace vaskor::hyperliquid
