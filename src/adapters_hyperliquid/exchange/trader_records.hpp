// Records the trading client hands to its callers: the outcome of one order, an open
// order and a fill of the account, each with its text form. They are plain values; a
// fill record also travels to the trade monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters_hyperliquid/exchange/exchange_account.hpp"
#include "adapters_hyperliquid/exchange/exchange_replies.hpp"

namespace vaskor::hyperliquid {

struct OrderResult {
  std::string status;                   // "ok" or "err"
  std::optional<std::string> cloid;
  std::optional<std::uint64_t> order_id;
  bool filled = false;
  std::optional<std::string> error;

  // Walks the per-order statuses in order: resting and filled set the order id (filled
  // also sets `filled`, which stays set), an error sets `error`; later ones overwrite.
  static OrderResult from_response(PlaceOrderResponse reply, std::optional<std::string> cloid);

  bool is_ok() const { return status == "ok" && !error; }
  // "OrderResult(status='ok', cloid=None, order_id=Some(77), filled=false)"
  std::string text_form() const;
};

struct OpenOrder {
  std::string coin;
  std::uint64_t order_id = 0;
  std::optional<std::string> cloid;
  std::string side;  // "buy" or "sell"
  double size = 0.0;
  double filled_size = 0.0;
  std::optional<double> price;
  std::string status;  // lower-case state name
  std::uint64_t timestamp_ms = 0;

  static OpenOrder from_exchange(ExchangeOpenOrder order);

  double remaining_size() const { return size - filled_size; }
  // "OpenOrder(coin='BTC', oid=1, side='buy', sz=0.500000, price=Some(50000.0))"
  std::string text_form() const;
};

struct FillRecord {
  std::string coin;
  std::uint64_t order_id = 0;
  std::string side;  // "buy" or "sell"
  double price = 0.0;
  double size = 0.0;
  double fee = 0.0;
  std::uint64_t timestamp_ms = 0;

  static FillRecord from_exchange(ExchangeFill fill);

  double notional() const { return price * size; }
  // "FillRecord(coin='BTC', side='buy', sz=0.500000, px=50000.0000, fee=1.2500)"
  std::string text_form() const;
};

// A text in double quotes with debug escapes: \" \\ \t \r \n \0 and \u{..} for other
// control characters.
std::string debug_quoted(std::string_view text);

}  // namespace vaskor::hyperliquid
