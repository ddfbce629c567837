// Classes PostgresEventStoreConfig, PostgresEventStore, TimescaleConfig and TimescaleStore.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_types/number_text.hpp"
#include "persistence/conninfo.hpp"
#include "persistence/event_log_store.hpp"
#include "persistence/timescale_writer.hpp"
#include "persistence/utc_time.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using persistence::PostgresEventStoreConfig;
using persistence::TimescaleConfig;

namespace {

// The store objects: shared handles to what they own, released with the object.
struct EventStoreHandle {
  // Set by make_event_store from a successful create. The shared_ptr frees the store when the last
  // handle that refers to it goes.
  std::shared_ptr<persistence::EventLogStore> store;
};

// The pointer is to a const writer, so the insert functions below can call nothing on it but const
// methods. Copying a handle shares the one writer and opens no second one.
struct TimescaleStoreHandle {
  std::shared_ptr<const persistence::TimescaleWriter> writer;
};

// ---- configurations

PostgresEventStoreConfig make_event_store_config(std::optional<std::string> connection_string,
                                                 std::uint64_t batch_size, std::uint64_t pool_size,
                                                 std::uint64_t flush_interval_ms) {
  // Starting from a default-built config matters for the connection string alone: None leaves
  // whatever default the struct has, while an empty string given by the caller replaces it. The
  // three numbers are overwritten in every case.
  PostgresEventStoreConfig config;
  if (connection_string) config.connection_string = std::move(*connection_string);
  config.batch_size = batch_size;
  config.pool_size = pool_size;
  config.flush_interval_ms = flush_interval_ms;
  return config;
}

// Here pool_size comes before batch_size, the reverse of make_event_store_config. Both are
// std::uint64_t, so the compiler accepts a swap; keep this order in step with the opt list in
// PyClass<TimescaleConfig>.
TimescaleConfig make_timescale_config(std::optional<std::string> connection_string, std::uint64_t pool_size,
                                      std::uint64_t batch_size, std::uint64_t flush_interval_ms) {
  TimescaleConfig config;
  if (connection_string) config.connection_string = std::move(*connection_string);
  config.pool_size = pool_size;
  config.batch_size = batch_size;
  config.flush_interval_ms = flush_interval_ms;
  return config;
}

// Writes the separator first, so the caller must already have put a setting into the text. With
// "batch_size" and 1000 it appends ", batch_size=1000".
void append_setting(std::string& text, const char* name, std::uint64_t value) {
  text += ", ";
  text += name;
  text += '=';
  text::append_uint(text, value);
}

// ---- stores

std::expected<EventStoreHandle, Failure> make_event_store(std::optional<PostgresEventStoreConfig> config) {
  // Without a config the store gets the struct's own member defaults. The 1000, 4 and 100 declared
  // in the config's init play no part here, as they apply when Python calls that constructor.
  auto store = persistence::EventLogStore::create(config ? std::move(*config) : PostgresEventStoreConfig{});
  // A failed create becomes a runtime failure that keeps the database's message after the prefix,
  // and no handle is made. Python therefore never holds a store whose creation failed.
  if (!store) return std::unexpected(Failure::runtime("Failed to connect to PostgreSQL: " + store.error().message));
  // Ownership passes from create's result to the shared_ptr; the local is left moved-from.
  return EventStoreHandle{std::shared_ptr<persistence::EventLogStore>(std::move(*store))};
}

// The config is copied into create, and None means a default-built one. The writer comes back by
// value, so on success it is moved to the heap as a const object that the handle can share.
std::expected<TimescaleStoreHandle, Failure> make_timescale_store(std::optional<TimescaleConfig> config) {
  auto writer = persistence::TimescaleWriter::create(config ? *config : TimescaleConfig{});
  if (!writer) return std::unexpected(Failure::runtime("Failed to connect to TimescaleDB: " + writer.error().message));
  return TimescaleStoreHandle{std::make_shared<const persistence::TimescaleWriter>(std::move(*writer))};
}

// A time the stores can write, checked before any database work.
std::expected<std::int64_t, Failure> time_micros(const char* argument, std::int64_t secs) {
  // The test asks whether a conversion exists, not whether the number is nonzero, so a converted
  // value of 0 counts as a success.
  if (const auto micros = persistence::epoch_secs_to_micros(secs)) return *micros;
  // The message names the argument and ends with the seconds as the caller gave them. It is a
  // value failure, not a runtime one, which lets callers tell a bad argument from a database
  // fault.
  std::string message = argument;
  message += " out of range: ";
  text::append_int(message, secs);
  return std::unexpected(Failure::value(std::move(message)));
}

// The insert has already run when this is entered, since its result is an argument. The prefix is
// joined to the error as it is, so it must bring its own ": " at the end.
std::expected<void, Failure> insert_result(const char* failed, persistence::DbResult<void> result) {
  if (!result) return std::unexpected(Failure::runtime(std::string(failed) + result.error().message));
  return {};
}

// The time is converted first, and a bad one returns before the writer is called. The record is
// filled by position: bid price, bid size, ask price, ask size are all doubles, so two of them
// exchanged would still compile and store wrong data.
std::expected<void, Failure> insert_quote(const TimescaleStoreHandle& self, std::int64_t time_epoch_secs,
                                          std::string_view venue, std::string_view symbol,
                                          std::string_view instrument_type, double bid_price, double bid_size,
                                          double ask_price, double ask_size) {
  auto time = time_micros("time_epoch_secs", time_epoch_secs);
  if (!time) return std::unexpected(std::move(time.error()));
  return insert_result("Failed to insert quote: ",
                       self.writer->insert_quote({*time, venue, symbol, instrument_type, bid_price, bid_size,
                                                  ask_price, ask_size}));
}

// The order of the arguments differs from that of the record: Python gives side before price and
// leaves the optional trade_id and is_buyer_maker to the end, while the record takes trade_id
// ahead of side. An omitted option is passed on as absent, not as an empty string or false.
std::expected<void, Failure> insert_trade(const TimescaleStoreHandle& self, std::int64_t time_epoch_secs,
                                          std::string_view venue, std::string_view symbol,
                                          std::string_view instrument_type, std::string_view side, double price,
                                          double size, std::optional<std::string_view> trade_id,
                                          std::optional<bool> is_buyer_maker) {
  auto time = time_micros("time_epoch_secs", time_epoch_secs);
  if (!time) return std::unexpected(std::move(time.error()));
  return insert_result("Failed to insert trade: ",
                       self.writer->insert_trade({*time, venue, symbol, instrument_type, trade_id, side, price,
                                                  size, is_buyer_maker}));
}

// Open, high, low, close and volume go into the record by position and share one type, so their
// order must stay as it is. A missing trade_count or vwap stays absent, which keeps "not known"
// apart from 0.
std::expected<void, Failure> insert_candle(const TimescaleStoreHandle& self, std::int64_t time_epoch_secs,
                                           std::string_view venue, std::string_view symbol,
                                           std::string_view instrument_type, double open, double high, double low,
                                           double close, double volume, std::optional<std::int32_t> trade_count,
                                           std::optional<double> vwap) {
  auto time = time_micros("time_epoch_secs", time_epoch_secs);
  if (!time) return std::unexpected(std::move(time.error()));
  return insert_result("Failed to insert candle: ",
                       self.writer->insert_candle({*time, venue, symbol, instrument_type, open, high, low, close,
                                                   volume, trade_count, vwap}));
}

// Both times are checked before the insert, so a bad next funding time stops the whole row even
// when the main time is good.
std::expected<void, Failure> insert_funding_rate(const TimescaleStoreHandle& self, std::int64_t time_epoch_secs,
                                                 std::string_view venue, std::string_view symbol, double rate,
                                                 std::optional<std::int64_t> next_funding_time_epoch_secs) {
  auto time = time_micros("time_epoch_secs", time_epoch_secs);
  if (!time) return std::unexpected(std::move(time.error()));
  // Stays empty when the caller gives no next funding time; no check is made then.
  std::optional<std::int64_t> next;
  if (next_funding_time_epoch_secs) {
    // Passing this argument's own name lets the error say which of the two times was out of range.
    auto converted = time_micros("next_funding_time_epoch_secs", *next_funding_time_epoch_secs);
    if (!converted) return std::unexpected(std::move(converted.error()));
    next = *converted;
  }
  return insert_result("Failed to insert funding rate: ",
                       self.writer->insert_funding_rate({*time, venue, symbol, rate, next}));
}

}  // namespace

// Python can change the fields after construction, but make_event_store takes its config by value,
// so a later change does not reach a store already made.
template <>
struct PyClass<PostgresEventStoreConfig> {
  static constexpr const char* name = "PostgresEventStoreConfig";
  static constexpr bool writable = true;
  using C = PostgresEventStoreConfig;
  static constexpr auto fields = std::tuple{
      field<&C::connection_string>("connection_string"), field<&C::batch_size>("batch_size"),
      field<&C::pool_size>("pool_size"), field<&C::flush_interval_ms>("flush_interval_ms")};
  // The names and defaults line up by position with the parameters of make_event_store_config.
  // Calling the class with no arguments gives 1000, 4 and 100, with the connection string left at
  // the struct's default.
  static constexpr auto init = init_factory<&make_event_store_config>(
      opt("connection_string", none), opt("batch_size", std::uint64_t{1000}), opt("pool_size", std::uint64_t{4}),
      opt("flush_interval_ms", std::uint64_t{100}));
  // The connection string's password never shows.
  static std::string repr(const C& config) {
    // With the default numbers the result ends in "', batch_size=1000, pool_size=4,
    // flush_interval_ms=100)". The settings follow the order of the constructor's arguments.
    std::string text = "PostgresEventStoreConfig(connection_string='";
    text += persistence::mask_password(config.connection_string);
    text += '\'';
    append_setting(text, "batch_size", config.batch_size);
    append_setting(text, "pool_size", config.pool_size);
    append_setting(text, "flush_interval_ms", config.flush_interval_ms);
    text += ')';
    return text;
  }
};

// No methods or fields are declared, so Python can create the store, keep it and print it.
template <>
struct PyClass<EventStoreHandle> {
  static constexpr const char* name = "PostgresEventStore";
  static constexpr auto init = init_factory<&make_event_store>(opt("config", none));
  // The text is fixed: it rests on create having succeeded and does not ask the database whether
  // the connection still holds.
  static std::string repr(const EventStoreHandle&) { return "PostgresEventStore(connected)"; }
};

template <>
struct PyClass<TimescaleConfig> {
  static constexpr const char* name = "TimescaleConfig";
  static constexpr bool writable = true;
  using C = TimescaleConfig;
  static constexpr auto fields = std::tuple{
      field<&C::connection_string>("connection_string"), field<&C::pool_size>("pool_size"),
      field<&C::batch_size>("batch_size"), field<&C::flush_interval_ms>("flush_interval_ms")};
  // Same scheme as the event store's config, but with pool_size second: TimescaleConfig(None, 8,
  // 5000, 100) spells out the defaults.
  static constexpr auto init = init_factory<&make_timescale_config>(
      opt("connection_string", none), opt("pool_size", std::uint64_t{8}), opt("batch_size", std::uint64_t{5000}),
      opt("flush_interval_ms", std::uint64_t{100}));
  // The connection string's password never shows.
  static std::string repr(const C& config) {
    // Built like the event store's text, with the password masked and pool_size ahead of
    // batch_size to match this class's constructor.
    std::string text = "TimescaleConfig(connection_string='";
    text += persistence::mask_password(config.connection_string);
    text += '\'';
    append_setting(text, "pool_size", config.pool_size);
    append_setting(text, "batch_size", config.batch_size);
    append_setting(text, "flush_interval_ms", config.flush_interval_ms);
    text += ')';
    return text;
  }
};

template <>
struct PyClass<TimescaleStoreHandle> {
  static constexpr const char* name = "TimescaleStore";
  static constexpr auto init = init_factory<&make_timescale_store>(opt("config", none));
  // The names after each method's own name belong, in order, to the C++ parameters after self.
  // Renaming one changes what Python callers may write as a keyword, and the opt entries must stay
  // last.
  static constexpr auto methods = std::tuple{
      method<&insert_quote>("insert_quote", "time_epoch_secs", "venue", "symbol", "instrument_type", "bid_price",
                            "bid_size", "ask_price", "ask_size"),
      method<&insert_trade>("insert_trade", "time_epoch_secs", "venue", "symbol", "instrument_type", "side",
                            "price", "size", opt("trade_id", none), opt("is_buyer_maker", none)),
      method<&insert_candle>("insert_candle", "time_epoch_secs", "venue", "symbol", "instrument_type", "open",
                             "high", "low", "close", "volume", opt("trade_count", none), opt("vwap", none)),
      method<&insert_funding_rate>("insert_funding_rate", "time_epoch_secs", "venue", "symbol", "rate",
                                   opt("next_funding_time_epoch_secs", none))};
  static std::string repr(const TimescaleStoreHandle&) { return "TimescaleStore(connected)"; }
};

using StoreClasses = ClassList<PostgresEventStoreConfig, EventStoreHandle, TimescaleConfig, TimescaleStoreHandle>;

// Registration and stub both walk StoreClasses, so a class added to that list reaches the module
// and the stub in the same place. The result of register_all is handed on unchanged.
bool register_stores(PyObject* module) {
  return StoreClasses::register_all(module);
}

void describe_stores(StubWriter& writer) { StoreClasses::describe_all(writer); }

}  // namespace vaskor::py
