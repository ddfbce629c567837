// Trading classes: OrderResult, OpenOrder and FillRecord records and the
// HyperliquidTrader service. A trader runs every operation to completion on the calling
// thread while its exchange-client lock is held; failures become RuntimeError with the
// operation's prefix.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/exchange/trader.hpp"
#include "adapters_hyperliquid/exchange/trader_records.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using hyperliquid::FillRecord;
using hyperliquid::HyperliquidError;
using hyperliquid::OpenOrder;
using hyperliquid::OrderResult;
using hyperliquid::HyperliquidTrader;

namespace {

// Joins the prefix and the error's text with nothing between them, so each prefix below carries
// its own ": ".
Failure prefixed(const char* prefix, const HyperliquidError& error) {
  return Failure::runtime(prefix + error.to_string());
}

// Builds the trader in two steps, signer first and asset metadata second. A failure in either
// returns the error in place of a trader, so Python never gets one whose requested load failed.
std::expected<HyperliquidTrader, Failure> make_trader(std::string_view private_key, bool testnet, bool load_metadata) {
  // The testnet flag picks the network's configuration here, once; no method below changes it.
  auto trader = HyperliquidTrader::create(hyperliquid::HyperliquidAdapterConfig::for_network(testnet), private_key);
  if (!trader) return std::unexpected(prefixed("signer init: ", trader.error()));
  // With load_metadata false the constructor skips this step, and the caller can run
  // load_asset_metadata later.
  if (load_metadata) {
    // The word "failed" in this prefix sets an error during construction apart from one in the
    // load_asset_metadata method, whose prefix lacks it.
    if (auto loaded = trader->load_asset_metadata(); !loaded)
      return std::unexpected(prefixed("load_asset_metadata failed: ", loaded.error()));
  }
  // The local holds its value beside a HyperliquidError, while the function returns one beside a
  // Failure, so the trader itself has to be moved from one expected into the other.
  return std::move(*trader);
}

// Runs the same load as the constructor, on a trader that already exists. On failure the trader
// object remains with the caller, who may call again.
std::expected<void, Failure> load_asset_metadata(HyperliquidTrader& self) {
  if (auto loaded = self.load_asset_metadata(); !loaded)
    return std::unexpected(prefixed("load_asset_metadata: ", loaded.error()));
  return {};
}

std::string address(const HyperliquidTrader& self) { return self.address(); }
bool is_testnet(const HyperliquidTrader& self) { return self.is_testnet(); }

// There are two levels of outcome. An error of the call itself becomes a RuntimeError; otherwise
// the OrderResult is returned whatever its status says, so a caller has to look at is_ok() or
// error before taking the order as accepted.
std::expected<OrderResult, Failure> place_market_order(HyperliquidTrader& self, std::string_view coin, bool is_buy, double size,
                                                       std::uint32_t slippage_bps) {
  auto result = self.place_market_order(coin, is_buy, size, slippage_bps);
  if (!result) return std::unexpected(prefixed("market order: ", result.error()));
  return std::move(*result);
}

// Size comes before price here, while StrategyContext.limit_order takes price before quantity.
// Both are doubles, so mixed-up positions pass unnoticed; the same goes for the two flags at the
// end.
std::expected<OrderResult, Failure> place_limit_order(HyperliquidTrader& self, std::string_view coin, bool is_buy, double size,
                                                      double price, bool post_only, bool reduce_only) {
  auto result = self.place_limit_order(coin, is_buy, size, price, post_only, reduce_only);
  if (!result) return std::unexpected(prefixed("limit order: ", result.error()));
  return std::move(*result);
}

// Has three outcomes: an exception when the call fails, True when the reply's status is "ok", and
// False for any other status.
std::expected<bool, Failure> cancel_order(HyperliquidTrader& self, std::string_view coin, std::uint64_t order_id) {
  auto reply = self.cancel_order(coin, order_id);
  if (!reply) return std::unexpected(prefixed("cancel_order: ", reply.error()));
  // The comparison is exact, and a False carries no reason, because the rest of the reply is
  // dropped here.
  return reply->status == "ok";
}

// Takes the client's order id in place of the exchange's number, with the same three outcomes as
// cancel_order. The separate prefix shows which of the two calls failed.
std::expected<bool, Failure> cancel_order_by_cloid(HyperliquidTrader& self, std::string_view coin, std::string_view cloid) {
  auto reply = self.cancel_order_by_cloid(coin, cloid);
  if (!reply) return std::unexpected(prefixed("cancel_by_cloid: ", reply.error()));
  return reply->status == "ok";
}

// Turns the exchange's orders into OpenOrder records in the order received. No open orders gives
// an empty list, not an error.
std::expected<std::vector<OpenOrder>, Failure> get_open_orders(HyperliquidTrader& self) {
  auto orders = self.get_open_orders();
  if (!orders) return std::unexpected(prefixed("fetch_open_orders: ", orders.error()));
  std::vector<OpenOrder> out;
  out.reserve(orders->size());
  // Each order is moved into its record, so the fetched list must not be read after this loop.
  for (auto& order : *orders) out.push_back(OpenOrder::from_exchange(std::move(order)));
  return out;
}

// The limit goes to the trader as given, with no check or clamp here. The list returned is as long
// as what the trader hands back, which may be empty.
std::expected<std::vector<FillRecord>, Failure> get_fills(HyperliquidTrader& self, std::uint64_t limit) {
  auto fills = self.get_user_fills(limit);
  if (!fills) return std::unexpected(prefixed("fetch_fills: ", fills.error()));
  std::vector<FillRecord> out;
  out.reserve(fills->size());
  for (auto& fill : *fills) out.push_back(FillRecord::from_exchange(std::move(fill)));
  return out;
}

// This and the next two functions return plain values rather than an expected, so they have no way
// to report an error to Python.
std::uint32_t open_order_count(const HyperliquidTrader& self) { return self.open_order_count(); }
bool can_place_order(const HyperliquidTrader& self) { return self.can_place_order(); }
std::uint32_t max_open_orders(const HyperliquidTrader& self) { return self.max_open_orders(); }

// The parameter list is written by hand and is not drawn from the method table, so a renamed or
// added argument has to be changed in both places.
constexpr const char* kPlaceLimitDoc =
    "Submit a limit order.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "coin : str\n"
    "is_buy : bool\n"
    "size : float\n"
    "price : float\n"
    "post_only : bool \u2014 use ALO (Add Liquidity Only) time-in-force\n"
    "reduce_only : bool \u2014 reduce-only flag";

// The default of 50 stated at the end repeats the opt value in the trader's method table; change
// both together. In basis points 50 is 50 / 10,000 = 0.005, the 0.5 % of the text.
constexpr const char* kPlaceMarketDoc =
    "Submit a market order (IOC limit at mid \u00b1 slippage).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "coin : str       \u2014 e.g. \"BTC\", \"ETH\"\n"
    "is_buy : bool    \u2014 True for buy, False for sell\n"
    "size : float     \u2014 base-asset quantity\n"
    "slippage_bps : int \u2014 permitted slippage in basis points (default 50 = 0.5 %)";

constexpr const char* kLoadMetadataDoc =
    "Reload the on-chain asset\u2192index map.  Call this after new perpetuals\n"
    "are listed to ensure they can be traded.";

// Shared by OpenOrder and FillRecord, so both describe their side field in the same words.
constexpr const char* kSideDoc = "\"buy\" or \"sell\"";

}  // namespace

// No init is declared; objects of this class come from place_market_order and place_limit_order.
template <>
struct PyClass<OrderResult> {
  static constexpr const char* name = "OrderResult";
  static constexpr bool slot_reads = true;
  using C = OrderResult;
  static constexpr auto fields = std::tuple{
      field<&C::status>("status", "\"ok\" or \"err\""),
      field<&C::cloid>("cloid", "Client-assigned order id (cloid), if provided at submission time."),
      field<&C::order_id>("order_id", "Exchange-assigned order id, available once the order is acknowledged."),
      field<&C::filled>("filled", "True when the order was immediately filled (IOC / market)."),
      field<&C::error>("error", "Non-None when the exchange returns an error for this order.")};
  // is_ok is the C++ member itself, so it needs no wrapper: it has no HyperliquidError to turn
  // into a Failure.
  static constexpr auto methods = std::tuple{method<&C::is_ok>("is_ok")};
  static std::string repr(const C& result) { return result.text_form(); }
};

// Made by get_open_orders, which copies nothing back later: a record shows the order as it stood
// at the fetch.
template <>
struct PyClass<OpenOrder> {
  static constexpr const char* name = "OpenOrder";
  static constexpr bool slot_reads = true;
  using C = OpenOrder;
  static constexpr auto fields =
      std::tuple{field<&C::coin>("coin"),          field<&C::order_id>("order_id"),
                 field<&C::cloid>("cloid"),        field<&C::side>("side", kSideDoc),
                 field<&C::size>("size"),          field<&C::filled_size>("filled_size"),
                 field<&C::price>("price"),        field<&C::status>("status"),
                 field<&C::timestamp_ms>("timestamp_ms")};
  // A method, not a field, so Python has to write remaining_size() with parentheses while size and
  // filled_size are read plainly.
  static constexpr auto methods = std::tuple{method<&C::remaining_size>("remaining_size")};
  static std::string repr(const C& order) { return order.text_form(); }
};

// Made by get_fills. The fields are given without a setter flag such as the writable of the config
// classes.
template <>
struct PyClass<FillRecord> {
  static constexpr const char* name = "FillRecord";
  static constexpr bool slot_reads = true;
  using C = FillRecord;
  static constexpr auto fields =
      std::tuple{field<&C::coin>("coin"),   field<&C::order_id>("order_id"), field<&C::side>("side", kSideDoc),
                 field<&C::price>("price"), field<&C::size>("size"),         field<&C::fee>("fee"),
                 field<&C::timestamp_ms>("timestamp_ms")};
  static constexpr auto methods = std::tuple{method<&C::notional>("notional")};
  static std::string repr(const C& fill) { return fill.text_form(); }
};

template <>
struct PyClass<HyperliquidTrader> {
  static constexpr const char* name = "HyperliquidTrader";
  // The private key is the one argument a caller must give. Leaving out testnet selects the main
  // network, and leaving out load_metadata makes the constructor load the asset metadata, so
  // construction can fail for that reason too.
  static constexpr auto init =
      init_factory<&make_trader>("private_key", opt("testnet", false), opt("load_metadata", true));
  // The entries point to the wrappers above, not to the trader's own members, because the wrappers
  // turn its errors into Failure with a prefix. Typed defaults such as std::uint32_t{50} match the
  // parameter types of those wrappers.
  static constexpr auto methods = std::tuple{
      method<&load_asset_metadata>("load_asset_metadata").with_doc(kLoadMetadataDoc),
      method<&address>("address").with_doc("Ethereum address derived from the private key."),
      method<&is_testnet>("is_testnet"),
      method<&place_market_order>("place_market_order", "coin", "is_buy", "size",
                                  opt("slippage_bps", std::uint32_t{50}))
          .with_doc(kPlaceMarketDoc),
      method<&place_limit_order>("place_limit_order", "coin", "is_buy", "size", "price", opt("post_only", false),
                                 opt("reduce_only", false))
          .with_doc(kPlaceLimitDoc),
      method<&cancel_order>("cancel_order", "coin", "order_id")
          .with_doc("Cancel by exchange order id.  Returns True on success."),
      method<&cancel_order_by_cloid>("cancel_order_by_cloid", "coin", "cloid")
          .with_doc("Cancel by client order id (cloid).  Returns True on success."),
      method<&get_open_orders>("get_open_orders").with_doc("Fetch currently open orders from the exchange."),
      method<&get_fills>("get_fills", opt("limit", std::uint64_t{50}))
          .with_doc("Fetch recent fills from the exchange."),
      method<&open_order_count>("open_order_count"),
      method<&can_place_order>("can_place_order"),
      method<&max_open_orders>("max_open_orders")};
  // Never waits for the lock and never shows the key.
  static std::string repr(const HyperliquidTrader& trader) { return trader.text_form(); }
};

using TradingClasses = ClassList<OrderResult, OpenOrder, FillRecord, HyperliquidTrader>;

// Hands on the result of register_all. TradingClasses puts the three record types ahead of the
// trader whose methods return them.
bool register_trading(PyObject* module) {
  return TradingClasses::register_all(module);
}

// Uses the same list as registration, so the stub names the classes in the module's order.
void describe_trading(StubWriter& writer) { TradingClasses::describe_all(writer); }

}  // namespace vaskor::py
