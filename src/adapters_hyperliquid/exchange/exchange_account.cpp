/*
 * Fetches the signer's open orders and fills and converts the exchange's rows into the adapter's
 * own types. Both queries follow one path: user_query builds the body, post_query sends it,
 * decode_body yields rows, and a converter handles each row; an error on the way is passed on to
 * the caller. At the end they differ: get_open_orders also reports the listed order ids to the
 * client's order tracker, while get_user_fills cuts the result to a limit.
 */
#include "adapters_hyperliquid/exchange/exchange_account.hpp"

#include <algorithm>
#include <utility>

#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/exchange/trader_decimal.hpp"
#include "adapters_hyperliquid/info/info_requests.hpp"

namespace vaskor::hyperliquid {
namespace {

// The query body for the signer's address, or MissingCredentials.
ExchangeResult<std::string> user_query(const ExchangeClient& client, const char* type) {
  // A client may have no signer; the query then fails here, before anything is sent, because the
  // address to ask about comes from the signer.
  const ActionSigner* signer = client.signer();
  if (!signer) return std::unexpected(HyperliquidError::missing_credentials());
  return UserInfoRequest{type, signer->address()}.to_json_bytes();
}

}  // namespace

std::string_view side_text(TradeSide side) { return side == TradeSide::Buy ? "buy" : "sell"; }

std::string_view state_name(ExchangeOrderState state) {
  switch (state) {
    case ExchangeOrderState::Open: return "Open";
    case ExchangeOrderState::Filled: return "Filled";
    case ExchangeOrderState::Canceled: return "Canceled";
    case ExchangeOrderState::Rejected: return "Rejected";
    case ExchangeOrderState::Triggered: return "Triggered";
  }
  // Reached only for a value outside the enum, which is then reported as open; state_text_lower
  // does the same.
  return "Open";
}

std::string_view state_text_lower(ExchangeOrderState state) {
  switch (state) {
    case ExchangeOrderState::Open: return "open";
    case ExchangeOrderState::Filled: return "filled";
    case ExchangeOrderState::Canceled: return "canceled";
    case ExchangeOrderState::Rejected: return "rejected";
    case ExchangeOrderState::Triggered: return "triggered";
  }
  return "open";
}

// Only the exact text "B" means buy. Anything else, including "b" or an empty string, becomes a
// sell without an error.
TradeSide side_from_wire(std::string_view side) { return side == "B" ? TradeSide::Buy : TradeSide::Sell; }

ExchangeOpenOrder open_order_from_response(OpenOrderResponse row) {
  ExchangeOpenOrder order;
  order.coin = std::move(row.coin);
  order.order_id = row.oid;
  order.side = side_from_wire(row.side);
  order.size = decimal_or_zero(row.sz);
  // A limit price that does not parse leaves order.price at its default, so the row is still
  // returned.
  if (const auto price = parse_decimal(row.limit_px)) order.price = *price;
  order.timestamp_ms = row.timestamp;
  return order;
}

ExchangeFill fill_from_response(FillData row) {
  ExchangeFill fill;
  fill.coin = std::move(row.coin);
  fill.order_id = row.oid;
  fill.side = side_from_wire(row.side);
  fill.price = decimal_or_zero(row.px);
  fill.size = decimal_or_zero(row.sz);
  fill.fee = decimal_or_zero(row.fee);
  fill.timestamp_ms = row.time;
  return fill;
}

ExchangeResult<std::vector<ExchangeOpenOrder>> get_open_orders(ExchangeClient& client) {
  auto body = user_query(client, "openOrders");
  if (!body) return std::unexpected(std::move(body.error()));
  auto rows = decode_body(post_query(client, *body), &decode_open_orders);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<ExchangeOpenOrder> orders;
  std::vector<std::uint64_t> listed;
  orders.reserve(rows->size());
  listed.reserve(rows->size());
  for (OpenOrderResponse& row : *rows) {
    listed.push_back(row.oid);
    orders.push_back(open_order_from_response(std::move(row)));
  }
  // Runs only after the reply has decoded, so a failed query leaves the tracker untouched. A
  // successful reply without orders still gets here, with an empty list.
  client.order_tracker().keep_listed(listed);
  return orders;
}

ExchangeResult<std::vector<ExchangeFill>> get_user_fills(ExchangeClient& client, std::uint64_t limit) {
  auto body = user_query(client, "userFills");
  if (!body) return std::unexpected(std::move(body.error()));
  auto rows = decode_body(post_query(client, *body), &decode_user_fills);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // The minimum is taken in 64 bits before the cast, so the result never exceeds the row count and
  // fits std::size_t. With 30 rows, a limit of 100 keeps 30 and a limit of 10 keeps the first 10
  // in reply order; a limit of 0 still sends the query and returns an empty list.
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(limit, rows->size()));
  std::vector<ExchangeFill> fills;
  fills.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) fills.push_back(fill_from_response(std::move((*rows)[i])));
  return fills;
}

}  // namespace vaskor::hyperliquid
