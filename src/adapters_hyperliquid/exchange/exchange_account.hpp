// The account's open orders and fills, read from the information path with the signer's
// address. No nonce is drawn. A list of open orders that arrives whole also brings the
// open-order tracker in line with it: orders the exchange no longer lists (filled, or
// cancelled elsewhere) stop counting against the limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/exchange/exchange_http.hpp"
#include "adapters_hyperliquid/info/account_records.hpp"

namespace vaskor::hyperliquid {

class ExchangeClient;

enum class TradeSide : std::uint8_t { Buy, Sell };

enum class ExchangeOrderState : std::uint8_t { Open, Filled, Canceled, Rejected, Triggered };

// "buy" or "sell".
std::string_view side_text(TradeSide side);
// "Open", "Filled", ... and their lower-case forms.
std::string_view state_name(ExchangeOrderState state);
std::string_view state_text_lower(ExchangeOrderState state);

// Only the exact text "B" is a buy; anything else counts as a sell.
TradeSide side_from_wire(std::string_view side);

struct ExchangeOpenOrder {
  std::string coin;
  std::uint64_t order_id = 0;
  std::optional<std::string> cloid;
  TradeSide side = TradeSide::Buy;
  double size = 0.0;
  double filled_size = 0.0;
  std::optional<double> price;  // absent when the limit price text does not parse
  std::uint64_t timestamp_ms = 0;
  ExchangeOrderState state = ExchangeOrderState::Open;
};

struct ExchangeFill {
  std::string coin;
  std::uint64_t order_id = 0;
  TradeSide side = TradeSide::Buy;
  double price = 0.0;
  double size = 0.0;
  double fee = 0.0;
  std::uint64_t timestamp_ms = 0;
};

// Size 0.0 and no price for texts that do not parse; the order is Open with nothing filled.
ExchangeOpenOrder open_order_from_response(OpenOrderResponse row);
// Price, size and fee 0.0 for texts that do not parse; the trade id is dropped.
ExchangeFill fill_from_response(FillData row);

// Both need the signer's address (MissingCredentials without one). A reply row that does
// not decode fails the whole query, even a fills row beyond `limit`.
ExchangeResult<std::vector<ExchangeOpenOrder>> get_open_orders(ExchangeClient& client);
// The first `limit` fills of the reply, in reply order.
ExchangeResult<std::vector<ExchangeFill>> get_user_fills(ExchangeClient& client, std::uint64_t limit);

}  // namespace vaskor::hyperliquid
