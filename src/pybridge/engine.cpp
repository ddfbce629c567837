// Engine and live node: the engine configuration and state, the Engine service, the
// live node's configuration, states and circuit state, and the LiveNode service.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_engine/circuit_breaker.hpp"
#include "core_engine/engine.hpp"
#include "core_engine/engine_state.hpp"
#include "core_engine/live_node.hpp"
#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using domain::InstrumentId;
using domain::OrderSide;
using domain::OrderType;
using engine::CircuitState;
using engine::EngineSettings;
using engine::EngineState;
using engine::LiveNodeConfig;
using engine::LiveNodeState;

namespace {

// Service objects keep their lock-holding cores behind a pointer so that the Python
// object can take the value by move.
struct EngineHandle {
  // Sole owner of the engine. Moving the handle leaves the source with a null pointer, and the
  // functions below dereference it without a check, so a handle that has been moved from must not
  // be used again. The pointer does not pass constness on, which is why start, stop and the update
  // calls can take a const handle and still change the engine.
  std::unique_ptr<engine::Engine> engine;
};

// Same ownership rule as EngineHandle: one node per handle, set by make_live_node and dereferenced
// unchecked by the node_ functions.
struct LiveNodeHandle {
  std::unique_ptr<engine::LiveNode> node;
};

// Needed beside the template below: for a result without a value there is nothing to move out, so
// the template's last line would not compile with T as void. Overload resolution prefers this
// plain function for Result<void>.
std::expected<void, Failure> lift(engine::Result<void> result) {
  // The message is all that crosses over. Any other detail in the engine's error is dropped, and
  // every engine error becomes a runtime failure.
  if (!result) return std::unexpected(Failure::runtime(std::move(result.error().message)));
  return {};
}

// Carries a value or an error from the engine's result type to the one the binding layer takes. T
// is deduced from the argument, so callers just write lift(call).
template <class T>
std::expected<T, Failure> lift(engine::Result<T> result) {
  if (!result) return std::unexpected(Failure::runtime(std::move(result.error().message)));
  // The parameter is this function's own copy, so its value can be moved out. Without the move a
  // string such as an order id would be copied.
  return std::move(*result);
}

// Gives lowercase words, unlike Python's True and False, so the repr texts below are for reading
// and do not evaluate as Python. The results are literals and need no owner.
const char* flag_text(bool flag) { return flag ? "true" : "false"; }

// ---- Engine

EngineHandle make_engine(EngineSettings config) { return {std::make_unique<engine::Engine>(std::move(config))}; }

// Calls that can fail go through lift and return an expected. Those whose core method has no error
// to give, such as state and advance_time, return their value or nothing directly. A core method
// that gains an error result has to change its wrapper's return type too.
std::expected<void, Failure> engine_start(const EngineHandle& self) { return lift(self.engine->start()); }
std::expected<void, Failure> engine_stop(const EngineHandle& self) { return lift(self.engine->stop()); }
EngineState engine_state(const EngineHandle& self) { return self.engine->state(); }
// Reading the time can fail, while setting it through advance_time reports nothing, so a caller
// has to handle an error here and not there.
std::expected<std::uint64_t, Failure> engine_time_ns(const EngineHandle& self) { return lift(self.engine->time_ns()); }
void engine_advance_time(const EngineHandle& self, std::uint64_t time_ns) { self.engine->advance_time(time_ns); }
std::expected<std::uint64_t, Failure> engine_tick(const EngineHandle& self) { return lift(self.engine->tick()); }

// The names in the method table of PyClass<EngineHandle> follow this parameter order after self.
// Price and quantity are both doubles, so swapping them on one side alone would still compile and
// feed the engine wrong numbers.
std::expected<void, Failure> engine_on_trade(const EngineHandle& self, const InstrumentId& instrument, double price,
                                             double quantity, OrderSide side, std::uint64_t time_ns) {
  return lift(self.engine->on_trade(instrument, price, quantity, side, time_ns));
}

// The four doubles run bid price, bid size, ask price, ask size, and not prices first and sizes
// after. A bid of 2 at 100 and an ask of 3 at 101 is passed as 100, 2, 101, 3. The compiler cannot
// catch a mix-up here.
std::expected<void, Failure> engine_on_quote(const EngineHandle& self, const InstrumentId& instrument,
                                             double bid_price, double bid_size, double ask_price, double ask_size,
                                             std::uint64_t time_ns) {
  return lift(self.engine->on_quote(instrument, bid_price, bid_size, ask_price, ask_size, time_ns));
}

// No range check happens at this level and no failure can be returned: negative or zero limits go
// to the engine as given.
void engine_set_risk_limits(const EngineHandle& self, double max_position_notional, double max_daily_loss,
                            double max_leverage) {
  self.engine->set_risk_limits(max_position_notional, max_daily_loss, max_leverage);
}

void engine_update_daily_pnl(const EngineHandle& self, double pnl) { self.engine->update_daily_pnl(pnl); }
void engine_update_leverage(const EngineHandle& self, double leverage) { self.engine->update_leverage(leverage); }
std::uint64_t engine_pending_count(const EngineHandle& self) { return self.engine->pending_count(); }
// Returned by value. EngineConfig is writable from Python, but assigning to the object this gives
// back changes that copy and leaves the running engine as it was.
EngineSettings engine_config(const EngineHandle& self) { return self.engine->config(); }

// ---- LiveNode

LiveNodeHandle make_live_node(LiveNodeConfig config) {
  // The configuration is moved into the node, so later changes to the Python object that was
  // passed in do not reach it.
  return {std::make_unique<engine::LiveNode>(std::move(config))};
}

std::expected<void, Failure> node_connect(const LiveNodeHandle& self) { return lift(self.node->connect()); }
std::expected<void, Failure> node_disconnect(const LiveNodeHandle& self) { return lift(self.node->disconnect()); }
// Starting can be refused and says why through the failure, whereas stop_trading below has no
// result to look at.
std::expected<void, Failure> node_start_trading(const LiveNodeHandle& self) {
  return lift(self.node->start_trading());
}
void node_stop_trading(const LiveNodeHandle& self) { self.node->stop_trading(); }

// The order's details are taken and checked for type, but the node only numbers it.
std::expected<std::string, Failure> node_submit_order(const LiveNodeHandle& self, const InstrumentId&, OrderSide,
                                                      OrderType, double, std::optional<double>) {
  // None of the arguments is passed on, so whether this succeeds depends on the node's own state
  // and not on the instrument, quantity or price. The string it returns comes from the node.
  return lift(self.node->submit_order());
}

// The id is left unnamed because the node's cancel takes no argument. Success therefore says
// nothing about that particular order.
std::expected<void, Failure> node_cancel_order(const LiveNodeHandle& self, std::string_view) {
  return lift(self.node->cancel_order());
}

// Of the fill's details just the realized profit or loss goes further: a fill of 2 at 100 with a
// result of -5 hands the node -5. The other parameters keep the Python signature complete.
void node_on_fill(const LiveNodeHandle& self, const InstrumentId&, OrderSide, double, double, double realized_pnl) {
  self.node->on_fill(realized_pnl);
}

// The text is taken by value so that it can be moved into the node, as in node_record_failure.
// Both calls return nothing, even when they change what the node later allows.
void node_on_connection_error(const LiveNodeHandle& self, std::string error) {
  self.node->on_connection_error(std::move(error));
}

bool node_is_ready(const LiveNodeHandle& self) { return self.node->is_ready(); }
bool node_circuit_allows_request(const LiveNodeHandle& self) { return self.node->circuit_allows_request(); }
void node_record_success(const LiveNodeHandle& self) { self.node->record_success(); }
void node_record_failure(const LiveNodeHandle& self, std::string error) { self.node->record_failure(std::move(error)); }
void node_reset_circuit_breaker(const LiveNodeHandle& self) { self.node->reset_circuit_breaker(); }
CircuitState node_circuit_state(const LiveNodeHandle& self) { return self.node->circuit_state(); }
LiveNodeState node_state(const LiveNodeHandle& self) { return self.node->state(); }
// A copy, like engine_config: writing to its fields does not reconfigure the node.
LiveNodeConfig node_config(const LiveNodeHandle& self) { return self.node->config(); }
double node_daily_pnl(const LiveNodeHandle& self) { return self.node->daily_pnl(); }
std::uint64_t node_total_orders(const LiveNodeHandle& self) { return self.node->total_orders(); }
std::uint64_t node_total_fills(const LiveNodeHandle& self) { return self.node->total_fills(); }
std::uint32_t node_connection_errors(const LiveNodeHandle& self) { return self.node->connection_errors(); }
void node_reset_daily_stats(const LiveNodeHandle& self) { self.node->reset_daily_stats(); }

}  // namespace

// The Python name is EngineConfig although the C++ type is EngineSettings, and the repr text uses
// the Python name as well. Scripts see just that name.
template <>
struct PyClass<EngineSettings> {
  static constexpr const char* name = "EngineConfig";
  // Lets Python assign to the fields after construction. This has no effect on an Engine already
  // made, as make_engine took its own value.
  static constexpr bool writable = true;
  using C = EngineSettings;
  static constexpr auto fields =
      std::tuple{field<&C::instance_id>("instance_id"),           field<&C::max_events_per_tick>("max_events_per_tick"),
                 field<&C::enable_event_log>("enable_event_log"), field<&C::simulated_mode>("simulated_mode"),
                 field<&C::initial_capital>("initial_capital"),   field<&C::max_open_positions>("max_open_positions"),
                 field<&C::max_leverage>("max_leverage")};
  static constexpr auto init = init_all_fields(0);
  // Shows two of the seven fields, with simulated_mode shortened to simulated. With instance_id e1
  // and the mode on, the text is EngineConfig(instance_id='e1', simulated=true). A quote inside
  // the id is not escaped.
  static std::string repr(const C& config) {
    std::string text = "EngineConfig(instance_id='";
    text += config.instance_id;
    text += "', simulated=";
    text += flag_text(config.simulated_mode);
    text += ')';
    return text;
  }
};

// Each value is tied to its name by hand, so reordering the C++ enumerators does not rename
// anything in Python. A new enumerator has no Python name until it is added to this list. Values
// have to fit in one byte, as the shared enumeration slots work with a std::uint8_t.
template <>
struct PyClass<EngineState> {
  static constexpr const char* name = "EngineState";
  static constexpr std::array variants{
      variant(EngineState::Idle, "Idle"), variant(EngineState::Starting, "Starting"),
      variant(EngineState::Running, "Running"), variant(EngineState::Stopping, "Stopping"),
      variant(EngineState::Stopped, "Stopped"), variant(EngineState::Paused, "Paused")};
};

// Declares no fields: Python reaches the engine's state through the methods alone, each a free
// function above that takes the handle first.
template <>
struct PyClass<EngineHandle> {
  static constexpr const char* name = "Engine";
  static constexpr auto init = init_factory<&make_engine>("config");
  static constexpr auto methods = std::tuple{
      method<&engine_start>("start"),
      method<&engine_stop>("stop"),
      method<&engine_state>("state"),
      method<&engine_time_ns>("time_ns"),
      method<&engine_advance_time>("advance_time", "time_ns"),
      method<&engine_tick>("tick"),
      method<&engine_on_trade>("on_trade", "instrument", "price", "quantity", "side", "time_ns"),
      method<&engine_on_quote>("on_quote", "instrument", "bid_price", "bid_size", "ask_price", "ask_size",
                               "time_ns"),
      method<&engine_set_risk_limits>("set_risk_limits", "max_position_notional", "max_daily_loss",
                                      "max_leverage"),
      method<&engine_update_daily_pnl>("update_daily_pnl", "pnl"),
      method<&engine_update_leverage>("update_leverage", "leverage"),
      method<&engine_pending_count>("pending_count"),
      method<&engine_config>("config")};
  // Asks the engine for its configuration and then its state in two separate calls, so the text is
  // a view for people and not one consistent snapshot if another thread is changing the engine.
  static std::string repr(const EngineHandle& self) {
    std::string text = "Engine(instance_id='";
    text += self.engine->config().instance_id;
    text += "', state=";
    text += engine::state_name(self.engine->state());
    text += ')';
    return text;
  }
};

template <>
struct PyClass<LiveNodeState> {
  static constexpr const char* name = "LiveNodeState";
  static constexpr std::array variants{
      variant(LiveNodeState::Disconnected, "Disconnected"), variant(LiveNodeState::Connecting, "Connecting"),
      variant(LiveNodeState::Connected, "Connected"), variant(LiveNodeState::Trading, "Trading"),
      variant(LiveNodeState::Error, "Error"), variant(LiveNodeState::ShuttingDown, "ShuttingDown")};
};

// These field names are the attribute names scripts use. Durations carry the unit in the name,
// _ms, so a value of 5000 in reconnect_max_delay_ms means five seconds.
template <>
struct PyClass<LiveNodeConfig> {
  static constexpr const char* name = "LiveNodeConfig";
  static constexpr bool writable = true;
  using C = LiveNodeConfig;
  static constexpr auto fields = std::tuple{
      field<&C::instance_id>("instance_id"),
      field<&C::venue>("venue"),
      field<&C::api_key>("api_key"),
      field<&C::api_secret>("api_secret"),
      field<&C::use_testnet>("use_testnet"),
      field<&C::initial_capital>("initial_capital"),
      field<&C::max_position_notional>("max_position_notional"),
      field<&C::max_daily_loss>("max_daily_loss"),
      field<&C::max_leverage>("max_leverage"),
      field<&C::circuit_breaker_threshold>("circuit_breaker_threshold"),
      field<&C::circuit_breaker_recovery_ms>("circuit_breaker_recovery_ms"),
      field<&C::reconnect_initial_delay_ms>("reconnect_initial_delay_ms"),
      field<&C::reconnect_max_delay_ms>("reconnect_max_delay_ms"),
      field<&C::paper_trading>("paper_trading")};
  static constexpr auto init = init_all_fields(2);
  // The API key and secret never appear here.
  static std::string repr(const C& config) {
    // Four of the fourteen fields are picked by hand, so a new field stays out of the text until
    // someone adds it here on purpose. The venue is printed without quotes, unlike the id, because
    // it is an enumeration name.
    std::string text = "LiveNodeConfig(instance_id='";
    text += config.instance_id;
    text += "', venue=";
    text += domain::venue_name(config.venue);
    text += ", testnet=";
    text += flag_text(config.use_testnet);
    text += ", paper=";
    text += flag_text(config.paper_trading);
    text += ')';
    return text;
  }
};

template <>
struct PyClass<CircuitState> {
  static constexpr const char* name = "CircuitState";
  static constexpr std::array variants{
      variant(CircuitState::Closed, "Closed"), variant(CircuitState::Open, "Open"),
      variant(CircuitState::HalfOpen, "HalfOpen")};
};

template <>
struct PyClass<LiveNodeHandle> {
  static constexpr const char* name = "LiveNode";
  static constexpr auto init = init_factory<&make_live_node>("config");
  // The names after each method name line up with the C++ parameters after self, including the
  // ones node_submit_order, node_cancel_order and node_on_fill leave unnamed. Dropping an unused
  // parameter there means dropping its name here. The price default of none matches the
  // std::optional<double> it fills.
  static constexpr auto methods = std::tuple{
      method<&node_connect>("connect"),
      method<&node_disconnect>("disconnect"),
      method<&node_start_trading>("start_trading"),
      method<&node_stop_trading>("stop_trading"),
      method<&node_submit_order>("submit_order", "instrument", "side", "order_type", "quantity", opt("price", none)),
      method<&node_cancel_order>("cancel_order", "order_id"),
      method<&node_on_fill>("on_fill", "instrument", "side", "price", "quantity", "realized_pnl"),
      method<&node_on_connection_error>("on_connection_error", "error"),
      method<&node_is_ready>("is_ready"),
      method<&node_circuit_allows_request>("circuit_allows_request"),
      method<&node_record_success>("record_success"),
      method<&node_record_failure>("record_failure", "error"),
      method<&node_reset_circuit_breaker>("reset_circuit_breaker"),
      method<&node_circuit_state>("circuit_state"),
      method<&node_state>("state"),
      method<&node_config>("config"),
      method<&node_daily_pnl>("daily_pnl"),
      method<&node_total_orders>("total_orders"),
      method<&node_total_fills>("total_fills"),
      method<&node_connection_errors>("connection_errors"),
      method<&node_reset_daily_stats>("reset_daily_stats")};
  static std::string repr(const LiveNodeHandle& self) {
    const engine::LiveNode& node = *self.node;
    std::string text = "LiveNode(instance_id='";
    text += node.config().instance_id;
    text += "', venue=";
    text += domain::venue_name(node.config().venue);
    text += ", state=";
    text += engine::live_node_state_name(node.state());
    text += ", circuit=";
    // Goes through the pointer and not the const reference above, so it also compiles when
    // circuit_state is not a const method.
    text += engine::circuit_state_name(self.node->circuit_state());
    text += ')';
    return text;
  }
};

using EngineClasses = ClassList<
    EngineSettings, EngineState, EngineHandle, LiveNodeState, LiveNodeConfig, CircuitState, LiveNodeHandle>;

// Registration and stub writing below share the one EngineClasses list, so a class added to that
// list turns up in both the module and its stub. The result is false when registering failed.
bool register_engine(PyObject* module) {
  return EngineClasses::register_all(module);
}

void describe_engine(StubWriter& writer) { EngineClasses::describe_all(writer); }

}  // namespace vaskor::py
