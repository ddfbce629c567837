// Classes DbOrderRecord, DbFillRecord, PnlSummary and TradeMonitor.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/exchange/trader_records.hpp"
#include "core_types/number_text.hpp"
#include "persistence/trade_monitor.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using persistence::DbFillRecord;
using persistence::DbOrderRecord;
using persistence::PnlSummary;

namespace {

// Exposes the trade store to Python as a TradeMonitor class together with the order, fill and PnL
// records it returns. A Python call is matched against the method tables at the end, reaches one
// of the free functions, and goes through the shared monitor pointer to the store. What comes back
// passes through lift(), which hands on the value or turns a store error into a Failure carrying
// the method's prefix. The handle holds nothing but that pointer, so copies of it work on the same
// monitor. The records are plain values with no way back to the store.
struct TradeMonitorHandle {
  std::shared_ptr<const persistence::TradeMonitor> monitor;
};

constexpr const char* kClassDoc =
    "Database-backed monitor for Hyperliquid orders and fills.\n"
    "\n"
    "Requires a PostgreSQL (or TimescaleDB) connection.  Creates the\n"
    "``hl_orders`` and ``hl_fills`` tables automatically on first use.";

constexpr const char* kRecordOrderDoc =
    "Record an order that was just submitted.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "cloid : str        \u2014 client order id\n"
    "coin : str\n"
    "side : str         \u2014 \"buy\" or \"sell\"\n"
    "order_type : str   \u2014 \"market\", \"limit\", \"post_only\"\n"
    "size : float\n"
    "price : float | None\n"
    "reduce_only : bool";

constexpr const char* kUpdateOrderStatusDoc =
    "Update order status after receiving an exchange acknowledgement.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "cloid : str\n"
    "status : str       \u2014 \"open\" | \"filled\" | \"canceled\" | \"rejected\"\n"
    "order_id : int | None\n"
    "filled_size : float\n"
    "avg_fill_price : float | None";

constexpr const char* kRecordFillDoc =
    "Record a fill received from the exchange.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "order_id : int\n"
    "coin : str\n"
    "side : str    \u2014 \"buy\" or \"sell\"\n"
    "price : float\n"
    "size : float\n"
    "fee : float\n"
    "cloid : str | None";

// A failed store operation: the method's prefix and the outermost message only.
Failure failed(const char* prefix, const persistence::DbError& error) {
  // The result is a runtime failure whose text is the prefix followed directly by the message, so
  // each prefix has to bring its own colon and space: "get_fills: " and "timeout" give "get_fills:
  // timeout".
  return Failure::runtime(std::string(prefix) + error.message);
}

// Shared exit of the store calls below. It takes the result by value, so a vector of records is
// moved out to the caller and not copied.
template <class T>
std::expected<T, Failure> lift(const char* prefix, persistence::DbResult<T> result) {
  if (!result) return std::unexpected(failed(prefix, result.error()));
  // A void result holds no value to move. The choice has to be made at compile time, because the
  // other branch would not compile for void.
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

// Parameters follow the order of the Python constructor, whereas create() takes the pool size
// before the testnet flag. Integers and bools convert to each other implicitly, so a swap in that
// call could go unnoticed by the compiler.
std::expected<TradeMonitorHandle, Failure> make_trade_monitor(std::string_view connection_string, bool testnet,
                                                              std::uint64_t pool_size) {
  auto monitor = persistence::TradeMonitor::create(connection_string, pool_size, testnet);
  if (!monitor) return std::unexpected(failed("TradeMonitor::new: ", monitor.error()));
  // The monitor is moved to the heap and held as const, so the functions below can reach only its
  // const methods.
  return TradeMonitorHandle{std::make_shared<const persistence::TradeMonitor>(std::move(*monitor))};
}

// A price of None arrives as an empty optional and is passed on as such, so an order without a
// price stays distinct from one priced 0.0. Side and order type are forwarded as given; the values
// named in the docstring are not checked here.
std::expected<void, Failure> record_order(const TradeMonitorHandle& self, std::string_view cloid,
                                          std::string_view coin, std::string_view side, std::string_view order_type,
                                          double size, std::optional<double> price, bool reduce_only) {
  return lift("record_order: ", self.monitor->record_order(cloid, coin, side, order_type, size, price, reduce_only));
}

// The number the store reports is returned to Python unchanged, so a caller can look at it as well
// as at the absence of an exception.
std::expected<std::uint64_t, Failure> update_order_status(const TradeMonitorHandle& self, std::string_view cloid,
                                                          std::string_view status,
                                                          std::optional<std::int64_t> order_id, double filled_size,
                                                          std::optional<double> avg_fill_price) {
  return lift("update_order_status: ",
              self.monitor->update_order_status(cloid, status, order_id, filled_size, avg_fill_price));
}

// The order id is signed here, and a fill without a client id carries an empty optional, not an
// empty string.
std::expected<void, Failure> record_fill(const TradeMonitorHandle& self, std::int64_t order_id,
                                         std::string_view coin, std::string_view side, double price, double size,
                                         double fee, std::optional<std::string_view> cloid) {
  return lift("record_fill: ", self.monitor->record_fill(order_id, coin, side, price, size, fee, cloid));
}

// A fill as the trader returns it: its order id's bits taken as a signed value, no cloid,
// and the time of this call (the exchange's fill time is not used).
std::expected<void, Failure> record_live_fill(const TradeMonitorHandle& self, const hyperliquid::FillRecord& fill) {
  // Order ids below 2^63 keep their value, while 2^63 itself would be passed as -2^63. The prefix
  // is that of record_fill, so the error text does not tell which of the two methods was called.
  return lift("record_fill: ", self.monitor->record_fill(static_cast<std::int64_t>(fill.order_id), fill.coin,
                                                         fill.side, fill.price, fill.size, fill.fee, std::nullopt));
}

std::expected<std::vector<DbOrderRecord>, Failure> get_open_orders(const TradeMonitorHandle& self) {
  return lift("get_open_orders: ", self.monitor->get_open_orders());
}

// An empty coin means no filter. The limit is signed and forwarded without a range check, so zero
// and negative values reach the store as they are; the default of 100 comes from the method table,
// not from here.
std::expected<std::vector<DbOrderRecord>, Failure> get_orders(const TradeMonitorHandle& self,
                                                              std::optional<std::string_view> coin,
                                                              std::int64_t limit) {
  return lift("get_orders: ", self.monitor->get_orders(coin, limit));
}

// Takes the same filter and limit as get_orders(), and the same rules hold for both.
std::expected<std::vector<DbFillRecord>, Failure> get_fills(const TradeMonitorHandle& self,
                                                            std::optional<std::string_view> coin,
                                                            std::int64_t limit) {
  return lift("get_fills: ", self.monitor->get_fills(coin, limit));
}

// Has no limit argument, unlike the order and fill queries; the coin filter is the only way to
// narrow the result from Python.
std::expected<std::vector<PnlSummary>, Failure> get_pnl_summary(const TradeMonitorHandle& self,
                                                                std::optional<std::string_view> coin) {
  return lift("get_pnl_summary: ", self.monitor->get_pnl_summary(coin));
}

bool is_testnet(const TradeMonitorHandle& self) { return self.monitor->is_testnet(); }

// These three take the record as their first parameter, which is how the method tables below bind
// a free function: the Python object arrives as that argument, and no further arguments are
// declared.
bool order_is_open(const DbOrderRecord& order) { return order.is_open(); }
double order_remaining_size(const DbOrderRecord& order) { return order.remaining_size(); }
double fill_notional(const DbFillRecord& fill) { return fill.notional(); }

}  // namespace

// Declares no init, in contrast to TradeMonitor; these records come from get_open_orders() and
// get_orders().
template <>
struct PyClass<DbOrderRecord> {
  static constexpr const char* name = "DbOrderRecord";
  static constexpr bool slot_reads = true;
  using R = DbOrderRecord;
  // Each entry ties a C++ member to its Python name. The two are independent: renaming the member
  // breaks the build here, while changing the string changes what Python callers must write.
  static constexpr auto fields = std::tuple{
      field<&R::time_epoch_secs>("time_epoch_secs"), field<&R::cloid>("cloid"),
      field<&R::order_id>("order_id"),               field<&R::coin>("coin"),
      field<&R::side>("side"),                       field<&R::order_type>("order_type"),
      field<&R::size>("size"),                       field<&R::price>("price"),
      field<&R::reduce_only>("reduce_only"),         field<&R::status>("status"),
      field<&R::filled_size>("filled_size"),         field<&R::avg_fill_price>("avg_fill_price"),
      field<&R::is_testnet>("is_testnet")};
  static constexpr auto methods =
      std::tuple{method<&order_is_open>("is_open"), method<&order_remaining_size>("remaining_size")};
  // Strings are put between quotes without escaping, so the text is meant for reading and not for
  // parsing back. Price, filled size and order id are left out, though they can be read as fields.
  static std::string repr(const R& order) {
    std::string text = "DbOrderRecord(cloid='" + order.cloid + "', coin='" + order.coin + "', side='" + order.side +
                       "', sz=";
    // Six decimals for the size, so 0.5 reads as sz=0.500000.
    text::append_fixed(text, order.size, 6);
    text += ", status='" + order.status + "')";
    return text;
  }
};

template <>
struct PyClass<DbFillRecord> {
  static constexpr const char* name = "DbFillRecord";
  static constexpr bool slot_reads = true;
  using R = DbFillRecord;
  static constexpr auto fields = std::tuple{
      field<&R::time_epoch_secs>("time_epoch_secs"), field<&R::order_id>("order_id"), field<&R::coin>("coin"),
      field<&R::side>("side"),   field<&R::price>("price"), field<&R::size>("size"), field<&R::fee>("fee"),
      field<&R::cloid>("cloid"), field<&R::is_testnet>("is_testnet")};
  // The Python name differs from that of the bound function: fill_notional() is called as
  // notional() on the record.
  static constexpr auto methods = std::tuple{method<&fill_notional>("notional")};
  // Size gets six decimals and price and fee four, so a price below 0.00005 shows as 0.0000 here
  // while the field keeps its full value. Order id, time and client id are not shown.
  static std::string repr(const R& fill) {
    std::string text = "DbFillRecord(coin='" + fill.coin + "', side='" + fill.side + "', sz=";
    text::append_fixed(text, fill.size, 6);
    text += ", px=";
    text::append_fixed(text, fill.price, 4);
    text += ", fee=";
    text::append_fixed(text, fill.fee, 4);
    text += ')';
    return text;
  }
};

template <>
struct PyClass<PnlSummary> {
  static constexpr const char* name = "PnlSummary";
  static constexpr bool slot_reads = true;
  using R = PnlSummary;
  // The notionals, the fee and both PnL figures are read straight from the store's summary;
  // nothing is computed in the binding.
  static constexpr auto fields =
      std::tuple{field<&R::coin>("coin"),         field<&R::buy_notional>("buy_notional"),
                 field<&R::sell_notional>("sell_notional"), field<&R::realized_pnl>("realized_pnl"),
                 field<&R::total_fee>("total_fee"), field<&R::net_pnl>("net_pnl")};
  // The labels are shorter than the field names: realized, fee and net stand for realized_pnl,
  // total_fee and net_pnl. The buy and sell notionals do not appear.
  static std::string repr(const R& pnl) {
    std::string text = "PnlSummary(coin='" + pnl.coin + "', realized=";
    text::append_fixed(text, pnl.realized_pnl, 4);
    text += ", fee=";
    text::append_fixed(text, pnl.total_fee, 4);
    text += ", net=";
    text::append_fixed(text, pnl.net_pnl, 4);
    text += ')';
    return text;
  }
};

// Bound to the handle rather than to the monitor itself, so the Python object owns a share of the
// monitor. Python sees the name TradeMonitor, not that of the handle.
template <>
struct PyClass<TradeMonitorHandle> {
  static constexpr const char* name = "TradeMonitor";
  static constexpr const char* doc = kClassDoc;
  // Names and defaults belong to the parameters of make_trade_monitor() by position, so both must
  // change together. The 4 is spelled as std::uint64_t to match the type of pool_size.
  static constexpr auto init = init_factory<&make_trade_monitor>("connection_string", opt("testnet", false),
                                                                 opt("pool_size", std::uint64_t{4}));
  // Names line up by position with the parameters after self. For example, record_order("c1",
  // "BTC", "buy", "market", 0.5) runs with no price and reduce_only false. In
  // update_order_status() an omitted filled_size becomes 0.0 and reaches the store exactly like an
  // explicit 0.0, whereas an omitted order_id or avg_fill_price arrives as an empty optional.
  static constexpr auto methods = std::tuple{
      method<&record_order>("record_order", "cloid", "coin", "side", "order_type", "size", opt("price", none),
                            opt("reduce_only", false))
          .with_doc(kRecordOrderDoc),
      method<&update_order_status>("update_order_status", "cloid", "status", opt("order_id", none),
                                   opt("filled_size", 0.0), opt("avg_fill_price", none))
          .with_doc(kUpdateOrderStatusDoc),
      method<&record_fill>("record_fill", "order_id", "coin", "side", "price", "size", "fee", opt("cloid", none))
          .with_doc(kRecordFillDoc),
      method<&record_live_fill>("record_live_fill", "fill")
          .with_doc("Convenience: record a live fill returned by `HyperliquidTrader.get_fills()`."),
      method<&get_open_orders>("get_open_orders").with_doc("Return orders currently tracked as open/submitted."),
      method<&get_orders>("get_orders", opt("coin", none), opt("limit", std::int64_t{100}))
          .with_doc("Return recent orders, optionally filtered to a single coin."),
      method<&get_fills>("get_fills", opt("coin", none), opt("limit", std::int64_t{100}))
          .with_doc("Return recent fills, optionally filtered to a single coin."),
      method<&get_pnl_summary>("get_pnl_summary", opt("coin", none))
          .with_doc("Return per-coin realized PnL summary, optionally filtered to one coin."),
      method<&is_testnet>("is_testnet")};
  static std::string repr(const TradeMonitorHandle& self) {
    return self.monitor->is_testnet() ? "TradeMonitor(testnet=true)" : "TradeMonitor(testnet=false)";
  }
};

using MonitorClasses = ClassList<DbOrderRecord, DbFillRecord, PnlSummary, TradeMonitorHandle>;

// A false return makes populate_module() fail, and with it the import.
bool register_monitor(PyObject* module) {
  return MonitorClasses::register_all(module);
}

// Walks the same class list as the registration, so a class added there appears both in the module
// and in the stubs.
void describe_monitor(StubWriter& writer) { MonitorClasses::describe_all(writer); }

}  // namespace vaskor::py
