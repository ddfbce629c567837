// Cancels on an exchange client whose owner holds its lock: by the exchange's order id
// and by client order id. Each is one signed action with one nonce; a 429 reply is an
// ordinary HTTP error here. A cancel that the exchange confirms (status "ok") ends the
// tracking of the order it names, if this client tracks it; any other outcome leaves the
// open-order tracker alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "adapters_hyperliquid/exchange/exchange_http.hpp"
#include "adapters_hyperliquid/exchange/exchange_replies.hpp"

namespace vaskor::hyperliquid {

class ExchangeClient;

// Needs no asset index: the coin goes on the wire as it is. The exchange order id is
// matched against the ids that resting replies gave the tracked orders.
ExchangeResult<CancelOrderResponse> cancel_order(ExchangeClient& client, std::string_view coin, std::uint64_t oid);

// The coin's asset index goes on the wire with the cloid.
ExchangeResult<CancelOrderResponse> cancel_order_by_cloid(ExchangeClient& client, std::string_view coin,
                                                          std::string_view cloid);

}  // namespace vaskor::hyperliquid
