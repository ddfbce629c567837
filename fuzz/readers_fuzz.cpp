// libFuzzer entry: every reply and feed reader over the same bytes, plus three properties:
// the scanner that explains parse failures agrees with the parser on what is well-formed,
// a subscription text with any coin reads back as that coin, and a book message that the
// stream's short cut reads gives the general reader's update.
#include <simdjson.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/exchange/exchange_replies.hpp"
#include "adapters_hyperliquid/info/account_records.hpp"
#include "adapters_hyperliquid/info/market_meta.hpp"
#include "adapters_hyperliquid/info/market_replies.hpp"
#include "adapters_hyperliquid/json/json_reader.hpp"
#include "adapters_hyperliquid/json/json_scan.hpp"
#include "adapters_hyperliquid/websocket/l2_book_reader.hpp"
#include "adapters_hyperliquid/websocket/message_handler.hpp"
#include "adapters_hyperliquid/websocket/ws_message.hpp"
#include "adapters_hyperliquid/websocket/ws_subscription.hpp"

namespace hl = vaskor::hyperliquid;

namespace {

// Aborts rather than returning an error, since libFuzzer treats the abort as a crash and keeps the
// input that caused it. Unlike assert, it still works when NDEBUG is defined.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Results are dropped on purpose: a reader may accept or refuse any bytes, and what counts here is
// that it returns without crashing.
void read_everything(std::string_view text) {
  (void)hl::wire::decode_meta(text);
  (void)hl::wire::decode_all_perp_metas(text);
  (void)hl::wire::decode_spot_meta(text);
  (void)hl::wire::decode_outcome_meta(text);
  (void)hl::wire::decode_candles(text);
  (void)hl::wire::decode_l2_book(text);
  (void)hl::wire::decode_optional_l2_book(text);
  (void)hl::decode_open_orders(text);
  (void)hl::decode_user_fills(text);
  (void)hl::decode_all_mids(text);
  (void)hl::decode_place_order_response(text);
  (void)hl::decode_cancel_order_response(text);
  // Static, so the handler and its empty callback are built once and reused for every input.
  static const hl::MarketDataHandler handler([](hl::HyperliquidWsMessage) {});
  handler.on_message(std::string(text));
}

// Exactly one of the two must hold: the parser gives a document, or the scanner names a fault. For
// a lone "{" the parser has to refuse and the scanner has to find something to report.
void scanner_agrees(std::string_view text) {
  const auto document = hl::json::Document::parse(text);
  const auto fault = hl::json::find_syntax_fault(text);
  check(document.has_value() == !fault.has_value(), "parser and scanner disagree on well-formedness");
}

// The coin may hold quotes, backslashes or control bytes, so this tests the escaping in
// to_message. Bytes that are not valid UTF-8 cannot appear in well-formed JSON, so for those the
// parse must fail and there is nothing to read back.
void subscription_round_trips(std::string_view coin) {
  const std::string message = hl::WsSubscription{hl::WsSubscriptionKind::L2Book, std::string(coin)}.to_message();
  const auto document = hl::json::Document::parse(message);
  if (!simdjson::validate_utf8(coin.data(), coin.size())) {
    check(!document, "a coin of invalid UTF-8 gave well-formed JSON");
    return;
  }
  check(document.has_value(), "subscription text is not JSON");
  hl::json::Members outer(document->root());
  std::string_view key;
  hl::json::Value value;
  // Each next overwrites key and value, so calling it twice steps over the first member and leaves
  // the second. This relies on the order to_message writes: subscription second in the outer
  // object, and coin second in the inner one. Reordering those members would fail the check even
  // if the JSON stayed valid.
  check(outer.next(key, value) && outer.next(key, value) && key == "subscription", "subscription member");
  hl::json::Members inner(value);
  check(inner.next(key, value) && inner.next(key, value) && key == "coin", "coin member");
  check(value.text() == coin, "coin round trip");
}

// Doubles by their bits, so NaN and -0.0 count too.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Sizes are compared first, so the loop can index b with a's range. Order matters too: the same
// levels in another sequence count as different.
bool same_levels(const std::vector<hl::records::HyperliquidL2Level>& a,
                 const std::vector<hl::records::HyperliquidL2Level>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i].price, b[i].price) || !same(a[i].size, b[i].size) || a[i].num_orders != b[i].num_orders)
      return false;
  }
  return true;
}

// The property runs one way only. The short cut may decline any text, which ends the test, but
// whatever it does read must match the general reader exactly, including the derived figures such
// as mid price and imbalance.
void book_short_cut_agrees(std::string_view text) {
  const auto fast = hl::read_plain_l2_book_update(text);
  if (!fast) return;
  auto general = hl::HyperliquidWsMessage::parse(text);
  check(general.has_value(), "short cut read a message the general reader refuses");
  // get_if gives null when the message holds another alternative, so the check below must come
  // before book is dereferenced.
  auto* book = std::get_if<hl::HyperliquidWsMessage::L2Book>(&general->value);
  check(book != nullptr, "short cut read a message of another channel");
  const auto expected = hl::records::HyperliquidL2BookUpdate::from_book(book->data);
  check(fast->coin == expected.coin && fast->timestamp_ms == expected.timestamp_ms, "short cut coin or time");
  check(same_levels(fast->bids, expected.bids) && same_levels(fast->asks, expected.asks), "short cut levels");
  check(same(fast->mid_price, expected.mid_price) && same(fast->spread_bps, expected.spread_bps) &&
            same(fast->total_bid_size, expected.total_bid_size) && same(fast->total_ask_size, expected.total_ask_size) &&
            same(fast->imbalance, expected.imbalance),
        "short cut figures");
}

}  // namespace

// The same bytes serve as a whole message for the first three calls and as a coin name for the
// last, which is limited to 256 bytes to keep its inputs short. Returning 0 lets libFuzzer keep
// the input in its corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_everything(text);
  scanner_agrees(text);
  book_short_cut_agrees(text);
  if (size <= 256) subscription_round_trips(text);
  return 0;
}
