// Classes HyperliquidClient ... HyperliquidL2BookStream: the market-data client, its
// record classes and the live L2-book stream.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/info/candle_interval.hpp"
#include "adapters_hyperliquid/info/info_client.hpp"
#include "adapters_hyperliquid/info/market_records.hpp"
#include "adapters_hyperliquid/websocket/l2_book_stream.hpp"
#include "core_types/clock.hpp"
#include "domain/instrument_id.hpp"
#include "domain/market_data.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

namespace hl = vaskor::hyperliquid;
namespace rec = vaskor::hyperliquid::records;

namespace {

// How far back fetch_candles starts when no start is given: 30 days.
constexpr std::uint64_t kDefaultCandleLookbackMs = 2'592'000'000;

// A text default that the text signature shows in double quotes.
struct QuotedDefault {
  // Not owned: the text has to outlive the default, as the literal in the method table does.
  const char* text;
  // Lets the default fill a plain std::string parameter, such as the interval of fetch_candles,
  // without the quotes that default_text adds for display.
  operator std::string() const { return text; }
};

// Turns 1h into "1h" with the quotes as part of the text. Quotes or backslashes inside the value
// are not escaped, so defaults should contain none.
std::string default_text(const QuotedDefault& value) { return std::string("\"") + value.text + '"'; }

// Common error path of the queries: the caller names what it wanted, and a failed call for candles
// reads "Failed to fetch candles: " followed by the client's own text. Taking the result by value
// lets the answer be moved out whole.
template <class T>
std::expected<T, Failure> fetched(hl::InfoResult<T> result, const char* what) {
  if (!result) return std::unexpected(Failure::runtime(std::string("Failed to fetch ") + what + ": " +
                                                       result.error().to_string()));
  return std::move(*result);
}

// Milliseconds since the Unix epoch; a clock set before the epoch reads as 0.
std::uint64_t wall_clock_ms() {
  // The sign is tested before the cast because a negative count turned unsigned would become a
  // huge time. The division drops the remainder, so 1,999,999 ns gives 1 ms.
  const std::int64_t ns = system_wall_clock()->now_ns();
  return ns > 0 ? static_cast<std::uint64_t>(ns) / 1'000'000 : 0;
}

// ---- HyperliquidClient: its settings only; every query makes its own information client
// and runs it to completion on the calling thread.

struct HyperliquidClient {
  // Set once by make_client. The Python class declares no fields for it, so a client keeps the
  // network it was made with.
  hl::HyperliquidAdapterConfig config;
};

// The URLs and the testnet flag that Python can read back come from this one configuration, the
// same one the queries and the stream use.
HyperliquidClient make_client(bool testnet) { return {hl::HyperliquidAdapterConfig::for_network(testnet)}; }

// Works in three steps: settle the interval and time range, run the query, then turn each wire
// candle into the record class Python sees. Times are in milliseconds. A start given by the caller
// is not compared with the end.
std::expected<std::vector<rec::HyperliquidCandle>, Failure> fetch_candles(
    const HyperliquidClient& self, std::string coin, std::string interval, std::optional<std::uint64_t> start_time_ms,
    std::optional<std::uint64_t> end_time_ms, std::optional<std::string> dex) {
  const auto parsed = hl::parse_candle_interval(interval);
  // Comes before the clock and the network are touched, so a misspelt interval costs no request.
  // It is a value failure, whereas a failed query is a runtime one.
  if (!parsed) return std::unexpected(Failure::value("Invalid interval: " + interval));
  const std::uint64_t now_ms = wall_clock_ms();
  // An end of 0 given by the caller is kept, as the clock replaces just a missing one. The default
  // start is counted back from this end and not from now: an end of 10,000,000,000 with no start
  // gives 7,408,000,000.
  const std::uint64_t end = end_time_ms.value_or(now_ms);
  // Below 30 days after the epoch the default start wraps above the end: nothing to fetch.
  const std::uint64_t start = start_time_ms ? *start_time_ms : end - kDefaultCandleLookbackMs;
  hl::HyperliquidInfoClient client(self.config);
  auto candles = fetched(client.fetch_candles(coin, *parsed, start, end, dex), "candles");
  // The error is wrapped again by hand because the value type changes from wire candles to
  // records, so the failed result cannot be returned as it is. The other queries do the same.
  if (!candles) return std::unexpected(std::move(candles.error()));
  std::vector<rec::HyperliquidCandle> converted;
  converted.reserve(candles->size());
  // The reference has to be non-const for the move to take effect. The wire candles are spent
  // afterwards, and their order is kept.
  for (auto& candle : *candles) converted.push_back(rec::HyperliquidCandle::from_wire(std::move(candle)));
  return converted;
}

std::expected<rec::HyperliquidMeta, Failure> fetch_meta(const HyperliquidClient& self, std::optional<std::string> dex) {
  // The temporary client lasts until the end of this statement. That is long enough, since fetched
  // hands the answer back by value.
  auto meta = fetched(hl::HyperliquidInfoClient(self.config).fetch_meta(dex), "meta");
  if (!meta) return std::unexpected(std::move(meta.error()));
  return rec::HyperliquidMeta::from_wire(std::move(*meta));
}

// Same conversion as for candles: one record per wire entry, in the order received. An empty
// answer gives an empty list and not a failure.
std::expected<std::vector<rec::HyperliquidMeta>, Failure> fetch_all_perp_metas(const HyperliquidClient& self) {
  auto metas = fetched(hl::HyperliquidInfoClient(self.config).fetch_all_perp_metas(), "all perp metas");
  if (!metas) return std::unexpected(std::move(metas.error()));
  std::vector<rec::HyperliquidMeta> converted;
  converted.reserve(metas->size());
  for (auto& meta : *metas) converted.push_back(rec::HyperliquidMeta::from_wire(std::move(meta)));
  return converted;
}

// Unlike fetch_meta it takes no dex argument.
std::expected<rec::HyperliquidSpotMeta, Failure> fetch_spot_meta(const HyperliquidClient& self) {
  auto meta = fetched(hl::HyperliquidInfoClient(self.config).fetch_spot_meta(), "spot meta");
  if (!meta) return std::unexpected(std::move(meta.error()));
  return rec::HyperliquidSpotMeta::from_wire(std::move(*meta));
}

std::expected<rec::HyperliquidOutcomeMeta, Failure> fetch_outcome_meta(const HyperliquidClient& self) {
  auto meta = fetched(hl::HyperliquidInfoClient(self.config).fetch_outcome_meta(), "outcome meta");
  if (!meta) return std::unexpected(std::move(meta.error()));
  return rec::HyperliquidOutcomeMeta::from_wire(std::move(*meta));
}

// Has three endings: a failure when the query went wrong, None when it succeeded without a book,
// and otherwise the converted book. Callers have to test for None before reading prices.
std::expected<std::optional<rec::HyperliquidL2BookUpdate>, Failure> fetch_l2_book(const HyperliquidClient& self,
                                                                                   std::string coin) {
  auto book = fetched(hl::HyperliquidInfoClient(self.config).fetch_l2_book(coin), "l2 book");
  if (!book) return std::unexpected(std::move(book.error()));
  // The first star opens the expected and leaves an optional, which is what is tested here. The
  // line below needs two stars to reach the book itself.
  if (!*book) return std::nullopt;
  return rec::HyperliquidL2BookUpdate::from_book(std::move(**book));
}

std::string client_rest_url(const HyperliquidClient& self) { return self.config.rest_url; }
std::string client_ws_url(const HyperliquidClient& self) { return self.config.ws_url; }
bool client_is_testnet(const HyperliquidClient& self) { return self.config.testnet; }

// ---- HyperliquidL2BookStream: the receiving end of a worker's channel, bound to the
// thread that made it.

struct StreamReceiver {
  // The mutex makes this type impossible to copy or move, so the stream is moved in once and the
  // whole object then stays at one address.
  explicit StreamReceiver(hl::L2BookStream stream) : stream(std::move(stream)) {}
  std::mutex mutex;  // held across a whole wait
  hl::L2BookStream stream;  // releasing it stops the worker
};

// Can be moved into the Python object because the receiver, with its mutex, sits behind a pointer.
// Moving a stream leaves its source without a receiver, and next_update does not check for that.
struct HyperliquidL2BookStream {
  std::string coin;
  bool is_testnet = false;
  std::unique_ptr<StreamReceiver> receiver;
  // Set by stream_l2_book to the id of the calling thread, which is thereby the thread the stream
  // belongs to.
  std::uint64_t owner_thread = 0;
};

// Starts the worker first and builds the Python-facing object around it after that has succeeded,
// so a failed start leaves no half-made stream behind.
std::expected<HyperliquidL2BookStream, Failure> stream_l2_book(const HyperliquidClient& self, std::string coin) {
  // The coin is passed without a move because it is needed again, either in the error message or
  // in the finished stream.
  auto stream = hl::start_l2_book_stream(coin, self.config);
  if (!stream) {
    return std::unexpected(
        Failure::runtime("Failed to spawn L2 book stream thread for " + coin + ": " + stream.error()));
  }
  return HyperliquidL2BookStream{std::move(coin), self.config.testnet, std::make_unique<StreamReceiver>(std::move(*stream)),
                      current_thread_id()};
}

// Waits for one item. None stands for every status other than Received, so the caller cannot tell
// from it why nothing came. An item holding text is an error sent by the worker and is raised; an
// item holding an update is returned.
std::expected<std::optional<rec::HyperliquidL2BookUpdate>, Failure> next_update(const HyperliquidL2BookStream& self,
                                                                                 std::uint64_t timeout_ms) {
  hl::L2BookReceiver::Outcome outcome;
  {
    // Callers take turns, and a timeout starts to count once the lock is held. If one caller is
    // waiting 1000 ms, a second one asking for 500 ms may be away for about 1500 ms. The inner
    // block frees the lock before the item is unpacked, which needs no protection because outcome
    // is local.
    std::lock_guard lock(self.receiver->mutex);
    outcome = self.receiver->stream.receiver().receive(timeout_ms);
  }
  if (outcome.status != hl::L2BookReceiver::Status::Received) return std::nullopt;
  // The item is looked at after the status check because it is only relied on for a received
  // outcome. An error takes the place of one update; this function does not close the stream
  // because of it.
  if (auto* text = std::get_if<std::string>(&outcome.item->value)) return std::unexpected(Failure::runtime(*text));
  return std::move(std::get<rec::HyperliquidL2BookUpdate>(outcome.item->value));
}

// Stream workers never touch Python, so they are stopped and joined after the interpreter
// has finished, and before the process's exit-time clean-up frees what they use.
void stop_stream_workers() { hl::stop_all_l2_book_streams(); }

// ---- record methods

std::expected<domain::Bar, Failure> candle_to_bar(const rec::HyperliquidCandle& candle,
                                                  const domain::InstrumentId& instrument_id) {
  // The candle counts in milliseconds and the bar in nanoseconds, a factor of a million:
  // 1,700,000,000,000 ms becomes 1,700,000,000,000,000,000 ns. A timestamp too large for that is
  // refused as an overflow, so a wrapped time does not end up in a bar.
  const auto timestamp_ns = candle.timestamp_ns();
  if (!timestamp_ns) {
    return std::unexpected(Failure{Failure::Kind::Overflow, "candle timestamp " + std::to_string(candle.timestamp) +
                                                                " ms does not fit in nanoseconds"});
  }
  // The record has no instrument field, so matching the id to the candle's coin is up to the
  // caller. The trade count has no place in this bar and is left behind.
  return domain::Bar{instrument_id, candle.open, candle.high, candle.low, candle.close, candle.volume, *timestamp_ns};
}

// Counterpart of fetched for errors that are plain text. They become value failures, because it is
// the caller's side argument that was refused and not a service that failed.
template <class T>
std::expected<T, Failure> side_checked(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(Failure::value(std::move(result.error())));
  return std::move(*result);
}

// This and the next three wrappers exist because the record's own methods report a bad side as a
// std::string, which has to become a Failure first. Methods without such an error, like
// symbol_names, are bound directly.
std::expected<std::uint64_t, Failure> outcome_encoding(const rec::HyperliquidOutcome& self, std::uint32_t side) {
  return side_checked(self.encoding(side));
}
std::expected<std::uint64_t, Failure> outcome_asset_id(const rec::HyperliquidOutcome& self, std::uint32_t side) {
  return side_checked(self.asset_id(side));
}
std::expected<std::string, Failure> outcome_coin(const rec::HyperliquidOutcome& self, std::uint32_t side) {
  return side_checked(self.coin(side));
}
std::expected<std::string, Failure> outcome_token_name(const rec::HyperliquidOutcome& self, std::uint32_t side) {
  return side_checked(self.token_name(side));
}

}  // namespace

template <>
struct PyClass<HyperliquidClient> {
  static constexpr const char* name = "HyperliquidClient";
  // Without an argument the client is built with for_network(false).
  static constexpr auto init = init_factory<&make_client>(opt("testnet", false));
  // The interval default has to be a spelling that parse_candle_interval accepts, or a call that
  // leaves it out would fail. Arguments defaulting to none fill std::optional parameters, and that
  // is how fetch_candles knows that no time was given.
  static constexpr auto methods = std::tuple{
      method<&fetch_candles>("fetch_candles", "coin", opt("interval", QuotedDefault{"1h"}), opt("start_time_ms", none),
                             opt("end_time_ms", none), opt("dex", none)),
      method<&fetch_meta>("fetch_meta", opt("dex", none)),
      method<&fetch_all_perp_metas>("fetch_all_perp_metas"),
      method<&fetch_spot_meta>("fetch_spot_meta"),
      method<&fetch_outcome_meta>("fetch_outcome_meta"),
      method<&fetch_l2_book>("fetch_l2_book", "coin"),
      method<&stream_l2_book>("stream_l2_book", "coin"),
      method<&client_rest_url>("rest_url"),
      method<&client_ws_url>("ws_url"),
      method<&client_is_testnet>("is_testnet")};
};

// Candles, book levels and book updates come by the thousand from one query or a busy stream:
// they keep getset reads, as one Python object per number field made with each record cost
// more than the reads save (fetch_candles took 1.6 times the CPU, a stream update 1.25 times).
template <>
struct PyClass<rec::HyperliquidCandle> {
  static constexpr const char* name = "HyperliquidCandle";
  using C = rec::HyperliquidCandle;
  // Plain stored values, with the timestamp in milliseconds. Use to_bar for nanoseconds.
  static constexpr auto fields =
      std::tuple{field<&C::timestamp>("timestamp"), field<&C::open>("open"),     field<&C::high>("high"),
                 field<&C::low>("low"),             field<&C::close>("close"),   field<&C::volume>("volume"),
                 field<&C::num_trades>("num_trades")};
  static constexpr auto methods = std::tuple{method<&candle_to_bar>("to_bar", "instrument_id")};
  static std::string repr(const C& candle) { return candle.text_form(); }
};

template <>
struct PyClass<rec::HyperliquidMeta> {
  static constexpr const char* name = "HyperliquidMeta";
  using C = rec::HyperliquidMeta;
  static constexpr auto fields =
      std::tuple{field<&C::symbols>("symbols"), field<&C::collateral_token>("collateral_token")};
  // Bound straight to the record's member functions. The name argument of get_asset is the one a
  // caller passes to look up an asset.
  static constexpr auto methods =
      std::tuple{method<&C::symbol_names>("symbol_names"), method<&C::get_asset>("get_asset", "name")};
};

template <>
struct PyClass<rec::HyperliquidAsset> {
  static constexpr const char* name = "HyperliquidAsset";
  // The opposite choice to the candle class: reads come from an object slot filled along with the
  // record, which costs more for each record made and less for each read. It suits records that
  // are not produced in bulk by a stream.
  static constexpr bool slot_reads = true;
  using C = rec::HyperliquidAsset;
  static constexpr auto fields = std::tuple{field<&C::name>("name"), field<&C::sz_decimals>("sz_decimals"),
                                            field<&C::max_leverage>("max_leverage")};
  static std::string repr(const C& asset) { return asset.text_form(); }
};

template <>
struct PyClass<rec::HyperliquidSpotMeta> {
  static constexpr const char* name = "HyperliquidSpotMeta";
  using C = rec::HyperliquidSpotMeta;
  // Holds the two lists that spot trading needs together; their entries are the token and market
  // classes below.
  static constexpr auto fields = std::tuple{field<&C::tokens>("tokens"), field<&C::markets>("markets")};
  static constexpr auto methods =
      std::tuple{method<&C::token_names>("token_names"), method<&C::market_names>("market_names")};
};

template <>
struct PyClass<rec::HyperliquidSpotToken> {
  static constexpr const char* name = "HyperliquidSpotToken";
  // Reads from slots, as for HyperliquidAsset.
  static constexpr bool slot_reads = true;
  using C = rec::HyperliquidSpotToken;
  static constexpr auto fields =
      std::tuple{field<&C::name>("name"),           field<&C::sz_decimals>("sz_decimals"),
                 field<&C::wei_decimals>("wei_decimals"), field<&C::index>("index"),
                 field<&C::token_id>("token_id"),   field<&C::is_canonical>("is_canonical"),
                 field<&C::full_name>("full_name")};
};

template <>
struct PyClass<rec::HyperliquidSpotMarket> {
  static constexpr const char* name = "HyperliquidSpotMarket";
  static constexpr bool slot_reads = true;
  using C = rec::HyperliquidSpotMarket;
  // The tokens of a market are a separate field from the tokens of HyperliquidSpotMeta, despite
  // the shared name.
  static constexpr auto fields = std::tuple{field<&C::name>("name"), field<&C::index>("index"),
                                            field<&C::tokens>("tokens"), field<&C::is_canonical>("is_canonical")};
};

template <>
struct PyClass<rec::HyperliquidOutcomeMeta> {
  static constexpr const char* name = "HyperliquidOutcomeMeta";
  using C = rec::HyperliquidOutcomeMeta;
  static constexpr auto fields = std::tuple{field<&C::outcomes>("outcomes")};
  // Needs no side and so no error translation, unlike the methods of a single outcome below.
  static constexpr auto methods = std::tuple{method<&C::outcome_names>("outcome_names")};
};

template <>
struct PyClass<rec::HyperliquidOutcome> {
  static constexpr const char* name = "HyperliquidOutcome";
  static constexpr bool slot_reads = true;
  using C = rec::HyperliquidOutcome;
  static constexpr auto fields = std::tuple{field<&C::outcome>("outcome"), field<&C::name>("name"),
                                            field<&C::description>("description"),
                                            field<&C::side_specs>("side_specs")};
  // Python sees these with a get_ prefix. Each takes the side as a number, and a side that the
  // outcome refuses raises an error instead of giving an empty result.
  static constexpr auto methods = std::tuple{
      method<&outcome_encoding>("get_encoding", "side"),
      method<&outcome_asset_id>("get_asset_id", "side"),
      method<&outcome_coin>("get_coin", "side").with_doc("e.g. \"#1230\" for outcome 123 side 0"),
      method<&outcome_token_name>("get_token_name", "side").with_doc("e.g. \"+1230\" for outcome 123 side 0")};
};

template <>
struct PyClass<rec::HyperliquidOutcomeSideSpec> {
  static constexpr const char* name = "HyperliquidOutcomeSideSpec";
  // A class of its own even for a single name, so the side_specs entries are read by attribute.
  static constexpr auto fields = std::tuple{field<&rec::HyperliquidOutcomeSideSpec::name>("name")};
};

template <>
struct PyClass<rec::HyperliquidL2Level> {
  static constexpr const char* name = "HyperliquidL2Level";
  using C = rec::HyperliquidL2Level;
  // One price level, in the form used by the bids and asks lists of a book update.
  static constexpr auto fields =
      std::tuple{field<&C::price>("price"), field<&C::size>("size"), field<&C::num_orders>("num_orders")};
};

template <>
struct PyClass<rec::HyperliquidL2BookUpdate> {
  static constexpr const char* name = "HyperliquidL2BookUpdate";
  using C = rec::HyperliquidL2BookUpdate;
  // The best prices, spread, totals and imbalance are stored beside the levels and not worked out
  // on access, so reading them repeatedly does not walk the book again.
  static constexpr auto fields = std::tuple{
      field<&C::coin>("coin"),         field<&C::timestamp_ms>("timestamp_ms"),
      field<&C::bids>("bids"),         field<&C::asks>("asks"),
      field<&C::best_bid>("best_bid"), field<&C::best_ask>("best_ask"),
      field<&C::mid_price>("mid_price"), field<&C::spread>("spread"),
      field<&C::spread_bps>("spread_bps"), field<&C::total_bid_size>("total_bid_size"),
      field<&C::total_ask_size>("total_ask_size"), field<&C::imbalance>("imbalance")};
  static std::string repr(const C& update) { return update.text_form(); }
};

template <>
struct PyClass<HyperliquidL2BookStream> {
  static constexpr const char* name = "HyperliquidL2BookStream";
  static constexpr const char* type_path = "vaskor_core::adapters::PyHyperliquidL2BookStream";
  // The receiver and the owning thread are left out, so Python can neither reach the channel nor
  // change which thread the stream belongs to.
  static constexpr auto fields =
      std::tuple{field<&HyperliquidL2BookStream::coin>("coin"), field<&HyperliquidL2BookStream::is_testnet>("is_testnet")};
  // The default is written as a std::uint64_t to agree with the parameter type of next_update, and
  // means a wait of one second.
  static constexpr auto methods =
      std::tuple{method<&next_update>("next_update", opt("timeout_ms", std::uint64_t{1000}))};
  // Dropped on a thread that may not release it, the stream still stops its worker.
  static void release_elsewhere(const HyperliquidL2BookStream& stream) { stream.receiver->stream.stop(); }
};

using MarketDataClasses = ClassList<
    HyperliquidClient, rec::HyperliquidCandle, rec::HyperliquidMeta, rec::HyperliquidAsset, rec::HyperliquidSpotMeta,
    rec::HyperliquidSpotToken, rec::HyperliquidSpotMarket, rec::HyperliquidOutcomeMeta, rec::HyperliquidOutcome,
    rec::HyperliquidOutcomeSideSpec, rec::HyperliquidL2Level, rec::HyperliquidL2BookUpdate, HyperliquidL2BookStream>;

bool register_market_data(PyObject* module) {
  // A full table of exit functions leaves the workers to the registry's own destructor.
  static const bool at_exit_registered [[maybe_unused]] = Py_AtExit(&stop_stream_workers) == 0;
  // Runs after the exit function is set up, so the clean-up is in place before Python can start a
  // stream. The static above makes that attempt once per process, even if this function is called
  // again.
  return MarketDataClasses::register_all(module);
}

// Walks the same list as registration, so the stub describes the classes the module offers.
void describe_market_data(StubWriter& writer) { MarketDataClasses::describe_all(writer); }

}  // namespace vaskor::py
