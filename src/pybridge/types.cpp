// Core types: the domain enumerations, instrument identifiers, market data, orders,
// the strategy context and the settings records.
#include <expected>
#include <string>
#include <string_view>

#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"
#include "domain/market_data.hpp"
#include "domain/orders.hpp"
#include "domain/settings.hpp"
#include "domain/strategy_context.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using namespace vaskor::domain;

// ---- enumerations

template <>
struct PyClass<Venue> {
  // The name Python sees is this string, not the C++ type's name, so the two can be renamed
  // independently.
  static constexpr const char* name = "Venue";
  // The array takes its length from the entries. It is written by hand, so a new enumerator gets a
  // Python name when it is added here and not before.
  static constexpr std::array variants{
      variant(Venue::Hyperliquid, "Hyperliquid"), variant(Venue::Lighter, "Lighter"),
      variant(Venue::Polymarket, "Polymarket"), variant(Venue::Simulated, "Simulated")};
};

template <>
struct PyClass<InstrumentType> {
  static constexpr const char* name = "InstrumentType";
  static constexpr std::array variants{variant(InstrumentType::Perp, "Perp"), variant(InstrumentType::Spot, "Spot")};
};

template <>
struct PyClass<OrderSide> {
  static constexpr const char* name = "OrderSide";
  static constexpr std::array variants{variant(OrderSide::Buy, "Buy"), variant(OrderSide::Sell, "Sell")};
  // A C++ enum cannot have member functions, so the method is a free function that receives the
  // side as its first argument. Its bare name is found through the using-directive for
  // vaskor::domain above.
  static constexpr auto methods = std::tuple{method<&opposite>("opposite")};
};

template <>
struct PyClass<OrderType> {
  static constexpr const char* name = "OrderType";
  static constexpr std::array variants{variant(OrderType::Market, "Market"), variant(OrderType::Limit, "Limit")};
};

// GTC is what StrategyContext.limit_order uses when the caller names no time in force.
template <>
struct PyClass<TimeInForce> {
  static constexpr const char* name = "TimeInForce";
  static constexpr std::array variants{
      variant(TimeInForce::GTC, "GTC"), variant(TimeInForce::IOC, "IOC"), variant(TimeInForce::FOK, "FOK")};
};

template <>
struct PyClass<OrderState> {
  static constexpr const char* name = "OrderState";
  static constexpr std::array variants{
      variant(OrderState::New, "New"), variant(OrderState::Submitted, "Submitted"),
      variant(OrderState::Accepted, "Accepted"), variant(OrderState::PartiallyFilled, "PartiallyFilled"),
      variant(OrderState::Filled, "Filled"), variant(OrderState::PendingCancel, "PendingCancel"),
      variant(OrderState::Canceled, "Canceled"), variant(OrderState::Rejected, "Rejected"),
      variant(OrderState::Expired, "Expired")};
  // Both methods are free functions on the enum value. The cast spells out the signature that
  // takes an OrderState, because the bare name of an overloaded function does not tell the
  // template which one is meant. Order has an is_active of its own further down, which is bound
  // separately.
  static constexpr auto methods =
      std::tuple{method<&is_terminal>("is_terminal"), method<static_cast<bool (*)(OrderState)>(&is_active)>("is_active")};
};

// Flat is a variant of its own, so having no exposure has a name and needs no None.
template <>
struct PyClass<PositionSide> {
  static constexpr const char* name = "PositionSide";
  static constexpr std::array variants{
      variant(PositionSide::Flat, "Flat"), variant(PositionSide::Long, "Long"),
      variant(PositionSide::Short, "Short")};
};

template <>
struct PyClass<SubscriptionType> {
  static constexpr const char* name = "SubscriptionType";
  static constexpr std::array variants{
      variant(SubscriptionType::Trades, "Trades"), variant(SubscriptionType::Quotes, "Quotes"),
      variant(SubscriptionType::OrderBook, "OrderBook"), variant(SubscriptionType::Bars, "Bars")};
};

template <>
struct PyClass<Network> {
  static constexpr const char* name = "Network";
  static constexpr std::array variants{variant(Network::Mainnet, "Mainnet"), variant(Network::Testnet, "Testnet")};
};

// The OrderBook variant belongs to this enum and is unrelated to the OrderBook class below; in
// Python the two are FillModel.OrderBook and OrderBook.
template <>
struct PyClass<FillModel> {
  static constexpr const char* name = "FillModel";
  static constexpr std::array variants{
      variant(FillModel::Immediate, "Immediate"), variant(FillModel::NextTick, "NextTick"),
      variant(FillModel::Probabilistic, "Probabilistic"), variant(FillModel::OrderBook, "OrderBook")};
};

// BacktestConfig has a latency_model field for the choice made here and a separate latency_ms for
// the amount.
template <>
struct PyClass<LatencyModel> {
  static constexpr const char* name = "LatencyModel";
  static constexpr std::array variants{
      variant(LatencyModel::Zero, "Zero"), variant(LatencyModel::Fixed, "Fixed"),
      variant(LatencyModel::Uniform, "Uniform"), variant(LatencyModel::LogNormal, "LogNormal")};
};

// ---- instrument identifier

namespace {

// Wraps InstrumentId::parse so that text it cannot read becomes a value failure quoting the whole
// input. Nothing is guessed or filled in for a partial match here.
std::expected<InstrumentId, Failure> parse_instrument_id(std::string_view text) {
  auto parsed = InstrumentId::parse(text);
  // The view is copied into a string first, since it cannot be joined to the message with +
  // directly, and the message has to own its text after the caller's buffer is gone.
  if (!parsed) return std::unexpected(Failure::value("Invalid instrument ID: " + std::string(text)));
  return std::move(*parsed);
}

}  // namespace

template <>
struct PyClass<InstrumentId> {
  static constexpr const char* name = "InstrumentId";
  // The order of this tuple is part of the Python interface: init_all_fields takes the
  // constructor's arguments from it, so moving an entry changes what positional calls mean.
  static constexpr auto fields = std::tuple{field<&InstrumentId::venue>("venue"), field<&InstrumentId::symbol>("symbol"),
                                            field<&InstrumentId::instrument_type>("instrument_type")};
  // The number says how many leading fields the caller must give; with 3 of 3 none can be left
  // out. The classes below follow the same scheme.
  static constexpr auto init = init_all_fields(3);
  // Python knows the argument as "s", whatever the C++ parameter is called, so
  // InstrumentId.parse(s=...) works and a new name here would break such calls.
  static constexpr auto methods = std::tuple{static_method<&parse_instrument_id>("parse", "s")};
  // str() gives the bare identifier, suited to messages; repr below wraps the same text in the
  // class name, so the two forms cannot drift apart.
  static std::string str(const InstrumentId& id) { return id.to_string(); }
  static std::string repr(const InstrumentId& id) { return "InstrumentId(" + id.to_string() + ")"; }
};

// ---- market data

template <>
struct PyClass<TradeTick> {
  static constexpr const char* name = "TradeTick";
  // Selects slot reads over the getset reads that BookLevel keeps. The price is that the field
  // objects are made along with the Python object, which pays off where fields are read more often
  // than objects are made. No class in this file combines it with writable.
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&TradeTick::instrument_id>("instrument_id"), field<&TradeTick::price>("price"),
                 field<&TradeTick::quantity>("quantity"), field<&TradeTick::side>("side"),
                 field<&TradeTick::timestamp_ns>("timestamp_ns")};
  // Five of five fields are required, timestamp included, so a tick cannot be made from Python
  // without saying when it happened.
  static constexpr auto init = init_all_fields(5);
  static constexpr auto methods = std::tuple{method<&TradeTick::notional>("notional")};
};

template <>
struct PyClass<QuoteTick> {
  static constexpr const char* name = "QuoteTick";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&QuoteTick::instrument_id>("instrument_id"), field<&QuoteTick::bid_price>("bid_price"),
                 field<&QuoteTick::bid_size>("bid_size"),           field<&QuoteTick::ask_price>("ask_price"),
                 field<&QuoteTick::ask_size>("ask_size"),           field<&QuoteTick::timestamp_ns>("timestamp_ns")};
  // Positional calls give the bid's price and size, then the ask's, then the time.
  // TimescaleStore.insert_quote keeps the same order for those four numbers, though it takes its
  // time first and in seconds, not nanoseconds.
  static constexpr auto init = init_all_fields(6);
  // These are calls, not attributes: mid_price() and spread_bps() need parentheses, while
  // bid_price and ask_price do not.
  static constexpr auto methods =
      std::tuple{method<&QuoteTick::mid_price>("mid_price"), method<&QuoteTick::spread>("spread"),
                 method<&QuoteTick::spread_bps>("spread_bps")};
};

// Levels are mostly made by the copy of a book's side on every read of `bids` or `asks`: they
// keep getset reads, as their number objects made with each copy took that read to twice its time.
template <>
struct PyClass<BookLevel> {
  static constexpr const char* name = "BookLevel";
  static constexpr auto fields = std::tuple{field<&BookLevel::price>("price"), field<&BookLevel::size>("size")};
  // Both fields are required. Python code builds levels this way when it needs to fill the sides
  // of an OrderBook by hand.
  static constexpr auto init = init_all_fields(2);
};

// Reading bids or asks copies that side, so a Python loop should read it once into a local, and
// changing the copy leaves the book as it was. For the top of the book or its depth the methods
// below avoid handing a whole side to Python.
template <>
struct PyClass<OrderBook> {
  static constexpr const char* name = "OrderBook";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&OrderBook::instrument_id>("instrument_id"), field<&OrderBook::bids>("bids"),
                 field<&OrderBook::asks>("asks"), field<&OrderBook::timestamp_ns>("timestamp_ns")};
  static constexpr auto init = init_all_fields(4);
  // depth has no default in bid_depth and ask_depth, unlike in StrategyContext.subscribe_book,
  // where it is 10 when omitted.
  static constexpr auto methods = std::tuple{
      method<&OrderBook::best_bid>("best_bid"),        method<&OrderBook::best_ask>("best_ask"),
      method<&OrderBook::mid_price>("mid_price"),      method<&OrderBook::spread>("spread"),
      method<&OrderBook::bid_depth>("bid_depth", "depth"), method<&OrderBook::ask_depth>("ask_depth", "depth")};
};

template <>
struct PyClass<Bar> {
  static constexpr const char* name = "Bar";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&Bar::instrument_id>("instrument_id"), field<&Bar::open>("open"), field<&Bar::high>("high"),
                 field<&Bar::low>("low"),                     field<&Bar::close>("close"), field<&Bar::volume>("volume"),
                 field<&Bar::timestamp_ns>("timestamp_ns")};
  // All seven values are needed, in the order instrument, open, high, low, close, volume, time.
  // The prices follow each other without any check in this file that high is above low.
  static constexpr auto init = init_all_fields(7);
  static constexpr auto methods =
      std::tuple{method<&Bar::range>("range"), method<&Bar::body>("body"), method<&Bar::is_bullish>("is_bullish"),
                 method<&Bar::is_bearish>("is_bearish")};
};

// ---- orders, fills, positions

template <>
struct PyClass<Order> {
  // Orders are made by the constructor below or returned by StrategyContext, and either way their
  // fields are not declared writable.
  static constexpr const char* name = "Order";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&Order::order_id>("order_id"),       field<&Order::instrument_id>("instrument_id"),
                 field<&Order::side>("side"),               field<&Order::order_type>("order_type"),
                 field<&Order::price>("price"),             field<&Order::quantity>("quantity"),
                 field<&Order::filled_quantity>("filled_quantity"), field<&Order::state>("state"),
                 field<&Order::created_ns>("created_ns")};
  // The constructor's order is spelled out because it differs from the fields' order: quantity
  // moves ahead of price so that the five required arguments come first. Order(order_id,
  // instrument_id, side, order_type, quantity) is therefore enough; price, filled_quantity, state
  // and created_ns may be left out.
  static constexpr auto init = init_fields(5, "order_id", "instrument_id", "side", "order_type", "quantity", "price",
                                           "filled_quantity", "state", "created_ns");
  // is_active here is the member of Order, not the free function bound to OrderState, so
  // order.is_active() and order.state.is_active() go through different C++ functions.
  static constexpr auto methods =
      std::tuple{method<&Order::remaining_quantity>("remaining_quantity"), method<&Order::is_filled>("is_filled"),
                 method<&Order::is_active>("is_active"), method<&Order::fill_percentage>("fill_percentage")};
};

template <>
struct PyClass<Fill> {
  static constexpr const char* name = "Fill";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&Fill::fill_id>("fill_id"),         field<&Fill::order_id>("order_id"),
                 field<&Fill::instrument_id>("instrument_id"), field<&Fill::side>("side"),
                 field<&Fill::price>("price"),             field<&Fill::quantity>("quantity"),
                 field<&Fill::commission>("commission"),   field<&Fill::is_maker>("is_maker"),
                 field<&Fill::timestamp_ns>("timestamp_ns")};
  // Nothing is optional in a fill: all nine values are required, so commission and is_maker must
  // be stated even when they are 0 and False.
  static constexpr auto init = init_all_fields(9);
  static constexpr auto methods =
      std::tuple{method<&Fill::notional>("notional"), method<&Fill::net_value>("net_value")};
};

template <>
struct PyClass<Position> {
  static constexpr const char* name = "Position";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&Position::instrument_id>("instrument_id"), field<&Position::side>("side"),
                 field<&Position::quantity>("quantity"),           field<&Position::avg_entry_price>("avg_entry_price"),
                 field<&Position::realized_pnl>("realized_pnl"),   field<&Position::unrealized_pnl>("unrealized_pnl")};
  // Side and quantity are separate required arguments, and nothing in this declaration checks that
  // they agree, such as Flat with a quantity of 0.
  static constexpr auto init = init_all_fields(6);
  static constexpr auto methods =
      std::tuple{method<&Position::is_flat>("is_flat"),     method<&Position::is_long>("is_long"),
                 method<&Position::is_short>("is_short"),   method<&Position::total_pnl>("total_pnl"),
                 method<&Position::notional>("notional"),   method<&Position::pnl_percentage>("pnl_percentage")};
};

// No init is declared. The fields match what StrategyContext's market_order and limit_order
// accept, and drain_order_requests is the call there that hands requests out.
template <>
struct PyClass<OrderRequest> {
  static constexpr const char* name = "OrderRequest";
  static constexpr bool slot_reads = true;
  static constexpr auto fields =
      std::tuple{field<&OrderRequest::instrument_id>("instrument_id"), field<&OrderRequest::side>("side"),
                 field<&OrderRequest::order_type>("order_type"),       field<&OrderRequest::price>("price"),
                 field<&OrderRequest::quantity>("quantity"),           field<&OrderRequest::time_in_force>("time_in_force"),
                 field<&OrderRequest::reduce_only>("reduce_only")};
};

// ---- strategy context

template <>
struct PyClass<StrategyContext> {
  static constexpr const char* name = "StrategyContext";
  // The timestamp is the one field Python can see. Orders and positions are reached through the
  // methods, so callers cannot replace the context's collections as a whole.
  static constexpr auto fields = std::tuple{field<&StrategyContext::timestamp_ns>("timestamp_ns")};
  static constexpr auto init = init_all_fields(1);
  // Marks the methods that change the context. The name is short because it is repeated in the
  // table below; a new method that modifies the context needs it as well.
  static constexpr Access W = Access::Exclusive;
  // Placing, cancelling, subscribing and draining ask for exclusive access, while the lookups and
  // totals keep the default. drain_order_requests belongs to the first group although it returns
  // data, since draining alters the context. limit_order takes price before quantity, the opposite
  // of HyperliquidTrader.place_limit_order.
  static constexpr auto methods = std::tuple{
      method<&StrategyContext::market_order, W>("market_order", "instrument_id", "side", "quantity",
                                                opt("reduce_only", false)),
      method<&StrategyContext::limit_order, W>("limit_order", "instrument_id", "side", "price", "quantity",
                                               opt("time_in_force", TimeInForce::GTC), opt("reduce_only", false)),
      method<&StrategyContext::cancel_order, W>("cancel_order", "order_id"),
      method<&StrategyContext::cancel_all_orders, W>("cancel_all_orders", "instrument_id"),
      method<&StrategyContext::subscribe_trades, W>("subscribe_trades", "instrument_id"),
      method<&StrategyContext::subscribe_quotes, W>("subscribe_quotes", "instrument_id"),
      method<&StrategyContext::subscribe_book, W>("subscribe_book", "instrument_id", opt("depth", 10u)),
      method<&StrategyContext::get_position>("get_position", "instrument_id"),
      method<&StrategyContext::get_order>("get_order", "order_id"),
      method<&StrategyContext::active_orders>("active_orders"),
      method<&StrategyContext::open_positions>("open_positions"),
      method<&StrategyContext::has_position>("has_position", "instrument_id"),
      method<&StrategyContext::total_unrealized_pnl>("total_unrealized_pnl"),
      method<&StrategyContext::total_realized_pnl>("total_realized_pnl"),
      method<&StrategyContext::drain_order_requests, W>("drain_order_requests")};
};

// ---- settings and results

template <>
struct PyClass<BacktestResults> {
  // Declared without an init and without writable: Python reads the results of a run and does not
  // build or edit them.
  static constexpr const char* name = "BacktestResults";
  static constexpr bool slot_reads = true;
  using R = BacktestResults;
  // Both times are in nanoseconds, so a run's length in seconds is (end_time_ns - start_time_ns) /
  // 1,000,000,000.
  static constexpr auto fields = std::tuple{
      field<&R::initial_balance>("initial_balance"),   field<&R::final_balance>("final_balance"),
      field<&R::total_pnl>("total_pnl"),               field<&R::return_pct>("return_pct"),
      field<&R::total_trades>("total_trades"),         field<&R::winning_trades>("winning_trades"),
      field<&R::losing_trades>("losing_trades"),       field<&R::total_volume>("total_volume"),
      field<&R::total_commission>("total_commission"), field<&R::max_drawdown_pct>("max_drawdown_pct"),
      field<&R::sharpe_ratio>("sharpe_ratio"),         field<&R::sortino_ratio>("sortino_ratio"),
      field<&R::calmar_ratio>("calmar_ratio"),         field<&R::start_time_ns>("start_time_ns"),
      field<&R::end_time_ns>("end_time_ns"),           field<&R::avg_trade_pnl>("avg_trade_pnl"),
      field<&R::max_consecutive_wins>("max_consecutive_wins"),
      field<&R::max_consecutive_losses>("max_consecutive_losses")};
  // These four are computed by calls, so win_rate() takes parentheses while ratios stored as
  // fields, such as sharpe_ratio, do not.
  static constexpr auto methods =
      std::tuple{method<&R::win_rate>("win_rate"), method<&R::profit_factor>("profit_factor"),
                 method<&R::expectancy>("expectancy"), method<&R::summary>("summary")};
};

template <>
struct PyClass<HyperliquidConfig> {
  static constexpr const char* name = "HyperliquidConfig";
  // The settings classes can be changed after construction, so a script may create one with
  // defaults and then set single fields. They use no slot reads, unlike the records above.
  static constexpr bool writable = true;
  static constexpr auto fields =
      std::tuple{field<&HyperliquidConfig::network>("network"),
                 field<&HyperliquidConfig::account_address>("account_address"),
                 field<&HyperliquidConfig::private_key>("private_key"),
                 field<&HyperliquidConfig::vault_address>("vault_address")};
  // With 0 required fields every argument may be omitted, and a field left out keeps the default
  // of the C++ struct. Those defaults are not repeated here.
  static constexpr auto init = init_all_fields(0);
  // Static methods, called on the class itself: HyperliquidConfig.mainnet() and
  // HyperliquidConfig.testnet() need no existing object.
  static constexpr auto methods = std::tuple{static_method<&HyperliquidConfig::mainnet>("mainnet"),
                                             static_method<&HyperliquidConfig::testnet>("testnet")};
};

template <>
struct PyClass<BacktestConfig> {
  static constexpr const char* name = "BacktestConfig";
  static constexpr bool writable = true;
  using C = BacktestConfig;
  // The units are mixed and sit in the names: the two times are in nanoseconds, the latency in
  // milliseconds. A latency_ms of 5 is 5,000,000 on the scale of start_time_ns.
  static constexpr auto fields =
      std::tuple{field<&C::start_time_ns>("start_time_ns"),     field<&C::end_time_ns>("end_time_ns"),
                 field<&C::initial_balance>("initial_balance"), field<&C::commission_rate>("commission_rate"),
                 field<&C::slippage_bps>("slippage_bps"),       field<&C::fill_model>("fill_model"),
                 field<&C::latency_model>("latency_model"),     field<&C::latency_ms>("latency_ms")};
  // Every field is optional, including the time range and the balance, so leaving one out raises
  // no error.
  static constexpr auto init = init_all_fields(0);
};

template <>
struct PyClass<RiskConfig> {
  static constexpr const char* name = "RiskConfig";
  static constexpr bool writable = true;
  using C = RiskConfig;
  static constexpr auto fields =
      std::tuple{field<&C::max_position_size>("max_position_size"), field<&C::max_order_size>("max_order_size"),
                 field<&C::max_daily_loss>("max_daily_loss"),       field<&C::max_open_orders>("max_open_orders"),
                 field<&C::max_positions>("max_positions"),         field<&C::max_leverage>("max_leverage")};
  // All six limits may be omitted and then keep the struct's defaults. This declaration checks no
  // values, and assigning a limit later goes through the same plain field.
  static constexpr auto init = init_all_fields(0);
};

using CoreTypes = ClassList<
    Venue, InstrumentType, OrderSide, OrderType, TimeInForce, OrderState, PositionSide, SubscriptionType, Network,
    FillModel, LatencyModel, InstrumentId, TradeTick, QuoteTick, BookLevel, OrderBook, Bar, Order, Fill, Position,
    OrderRequest, StrategyContext, BacktestResults, HyperliquidConfig, BacktestConfig, RiskConfig>;

// CoreTypes fixes the order in which the classes enter the module: enumerations first, then the
// types that carry them. Each class listed needs its PyClass specialization declared above this
// point, before the list makes use of it.
bool register_core_types(PyObject* module) {
  return CoreTypes::register_all(module);
}

// Walks the same list as registration but needs no module object, which lets the stub tool call it
// without an interpreter.
void describe_core_types(StubWriter& writer) { CoreTypes::describe_all(writer); }

}  // namespace vaskor::py
