/*
 * Checks the step that turns decoded wire records, whose prices and sizes are still texts, into
 * records with numbers and derived figures. The number reader is tested first, because the book
 * and candle conversions show its fallback: a text it can't read becomes 0 instead of an error.
 * The book tests build their input with level() and book(), pass it to from_book and compare the
 * derived figures. The remaining tests cover candles, metadata lists and the arithmetic that gives
 * an outcome side its numbers and names. The tests share no state, so their order doesn't matter.
 */
#include "adapters_hyperliquid/info/market_records.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <vector>

namespace vaskor::hyperliquid::records {
namespace {

wire::PriceLevel level(std::string px, std::string sz, std::uint32_t n = 1) { return {std::move(px), std::move(sz), n}; }

// The position of a list decides its side: from_book reads the first as bids and the second as
// asks.
wire::L2BookData book(std::vector<std::vector<wire::PriceLevel>> levels) { return {"BTC", 1700000000123, std::move(levels)}; }

TEST(WireNumber, ParsesDecimalTextsAndFallsBackToZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"100.5", 100.5}, {"-0.25", -0.25}, {"+7", 7.0},      {"1e-3", 0.001}, {"2E2", 200.0}, {"1.", 1.0},
      {".5", 0.5},      {"inf", inf},     {"-Infinity", -inf}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0},
      {"", 0.0},        {"abc", 0.0},     {" 1", 0.0},      {"1 ", 0.0},     {"0x10", 0.0},   {"1e", 0.0},
      {"+-1", 0.0},     {"++1", 0.0},     {".", 0.0},       {"nan(1)", 0.0}, {"1,5", 0.0},
  };
  // The whole text must be a number: "1 " and "1,5" give 0 rather than the 1 they start with.
  // Overflow is no failure, so 1e400 reads as infinity.
  for (const auto& c : cases) EXPECT_EQ(parse_wire_number(c.text), c.expected) << '"' << c.text << '"';
  // NaN equals nothing, itself included, and -0 equals 0, so neither could be checked by the
  // table's EXPECT_EQ.
  EXPECT_TRUE(std::isnan(parse_wire_number("NaN")));
  EXPECT_TRUE(std::signbit(parse_wire_number("-0")));
}

// Short decimals take a quicker road; it must land on the same double as the full reader.
TEST(WireNumber, ShortDecimalsReadAsTheFullReaderReadsThem) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200'000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 17);
    std::string text = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    // About one text in eight stays an integer. Otherwise the offset from the end is at most
    // digits - 1, so at least one digit stands before the point and "123." is possible.
    if (random() % 8 != 0) text.insert(text.size() - static_cast<std::size_t>(random() % digits), ".");
    double expected = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (ec != std::errc() || end != text.data() + text.size()) continue;  // "-.5" and the like
    const double got = parse_wire_number(text);
    // Comparing bytes also tells -0 from 0, which texts such as "-00.0" need and == would miss.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
  }
}

TEST(L2BookUpdate, DerivesBestPricesSpreadAndImbalance) {
  auto update = HyperliquidL2BookUpdate::from_book(
      book({{level("100.0", "2", 3), level("99.5", "1")}, {level("100.2", "1.5"), level("101", "abc")}}));
  EXPECT_EQ(update.coin, "BTC");
  EXPECT_EQ(update.timestamp_ms, 1700000000123u);
  ASSERT_EQ(update.bids.size(), 2u);
  EXPECT_EQ(update.bids[0].price, 100.0);
  EXPECT_EQ(update.bids[0].num_orders, 3u);
  EXPECT_EQ(update.asks[1].size, 0.0);  // an unreadable size counts as 0
  EXPECT_EQ(update.best_bid, 100.0);
  EXPECT_EQ(update.best_ask, 100.2);
  // Exact equality holds only if the record computes in this same order of operations; another
  // rounding order could differ in the last bit.
  EXPECT_EQ(update.mid_price, (100.0 + 100.2) * 0.5);
  EXPECT_EQ(update.spread, 100.2 - 100.0);
  // Spread over mid in hundredths of a percent: 0.2 / 100.1 * 10000 is about 19.98.
  EXPECT_NEAR(update.spread_bps, 19.98, 0.001);
  EXPECT_EQ(update.total_bid_size, 3.0);
  EXPECT_EQ(update.total_ask_size, 1.5);
  EXPECT_EQ(update.imbalance, (3.0 - 1.5) / 4.5);
  EXPECT_EQ(update.text_form(), "HyperliquidL2BookUpdate(coin='BTC', mid=100.100000, spread_bps=19.980)");
}

TEST(L2BookUpdate, OneSidedEmptyAndExtraListsGiveZeroFigures) {
  const auto empty = HyperliquidL2BookUpdate::from_book(book({}));
  EXPECT_TRUE(empty.bids.empty() && empty.asks.empty());
  for (double figure : {empty.best_bid, empty.best_ask, empty.mid_price, empty.spread, empty.spread_bps,
                        empty.imbalance}) {
    // EXPECT_EQ accepts -0 as 0, so the sign is checked on its own.
    EXPECT_EQ(figure, 0.0);
    EXPECT_FALSE(std::signbit(figure));
  }
  // Empty sides sum to negative zero.
  EXPECT_TRUE(std::signbit(empty.total_bid_size));
  EXPECT_TRUE(std::signbit(empty.total_ask_size));

  const auto bids_only = HyperliquidL2BookUpdate::from_book(book({{level("10", "2")}}));
  EXPECT_EQ(bids_only.best_ask, 0.0);
  EXPECT_EQ(bids_only.mid_price, 0.0);
  EXPECT_EQ(bids_only.spread_bps, 0.0);
  EXPECT_TRUE(std::signbit(bids_only.total_ask_size));
  // With no asks the whole size is on the bid side: (2 - 0) / (2 + 0) = 1.
  EXPECT_EQ(bids_only.imbalance, 1.0);

  const auto three = HyperliquidL2BookUpdate::from_book(
      book({{level("1", "1")}, {level("2", "1")}, {level("3", "1"), level("4", "1")}}));
  EXPECT_EQ(three.bids.size(), 1u);
  EXPECT_EQ(three.asks.size(), 1u);
  // The third list, with sizes 1 and 1, adds nothing to the asks; counted in, the total would be
  // 3.
  EXPECT_EQ(three.total_ask_size, 1.0);

  // A crossed book is taken as it is.
  const auto crossed = HyperliquidL2BookUpdate::from_book(book({{level("101", "1")}, {level("100", "1")}}));
  EXPECT_LT(crossed.spread, 0.0);
  EXPECT_LT(crossed.spread_bps, 0.0);

  // A non-positive price on either side leaves mid and spread at zero.
  const auto zero_bid = HyperliquidL2BookUpdate::from_book(book({{level("0", "1")}, {level("100", "1")}}));
  // Plain arithmetic would give a mid of 50 and a spread of 100 here.
  EXPECT_EQ(zero_bid.mid_price, 0.0);
  EXPECT_EQ(zero_bid.spread, 0.0);
}

TEST(Candle, ConvertsWireTextsAndPrintsTwoDecimals) {
  auto candle = HyperliquidCandle::from_wire({1700000000000, "", "101.256", "99.125", "100.5", "1e3", 42});
  EXPECT_EQ(candle.timestamp, 1700000000000u);
  EXPECT_EQ(candle.open, 0.0);
  EXPECT_EQ(candle.high, 101.256);
  EXPECT_EQ(candle.volume, 1000.0);
  EXPECT_EQ(candle.num_trades, 42u);
  // 99.125 is exact in binary, so two decimals meet a true tie, which goes to the even digit:
  // 99.12, not 99.13.
  EXPECT_EQ(candle.text_form(), "HyperliquidCandle(t=1700000000000, o=0.00, h=101.26, l=99.12, c=100.50, v=1000.00)");
  EXPECT_EQ(candle.timestamp_ns(), std::optional<std::uint64_t>(1700000000000000000u));
  // The smallest millisecond count whose product with 1000000 no longer fits 64 bits:
  // 18446744073710 * 1000000 exceeds 18446744073709551615.
  candle.timestamp = std::numeric_limits<std::uint64_t>::max() / 1000000 + 1;
  EXPECT_FALSE(candle.timestamp_ns().has_value());
}

TEST(Meta, KeepsReplyOrderAndFindsTheFirstExactName) {
  hyperliquid::wire::HyperliquidMeta wire;
  wire.universe = {{"BTC", 5, 50}, {"ETH", 4, std::nullopt}, {"BTC", 2, 3}};
  wire.collateral_token = "0";
  auto meta = HyperliquidMeta::from_wire(wire);
  EXPECT_EQ(meta.symbol_names(), (std::vector<std::string>{"BTC", "ETH", "BTC"}));
  EXPECT_EQ(meta.collateral_token, std::optional<std::string>("0"));
  auto btc = meta.get_asset("BTC");
  ASSERT_TRUE(btc.has_value());
  // Both "BTC" entries match; 5 comes from the first, 2 would be the later one.
  EXPECT_EQ(btc->sz_decimals, 5u);
  EXPECT_FALSE(meta.get_asset("btc").has_value());
  EXPECT_EQ(btc->text_form(), "HyperliquidAsset(name='BTC', sz_decimals=5, max_leverage=Some(50))");
  EXPECT_EQ(meta.symbols[1].text_form(), "HyperliquidAsset(name='ETH', sz_decimals=4, max_leverage=None)");
}

TEST(SpotAndOutcomeMeta, CarryEveryFieldInOrder) {
  hyperliquid::wire::HyperliquidSpotMeta spot_wire;
  spot_wire.tokens = {{"USDC", 8, 8, 0, "0xabc", true, "USD Coin"}, {"PURR", 0, std::nullopt, 1, {}, {}, {}}};
  spot_wire.universe = {{"PURR/USDC", 0, {1, 0}, true}};
  auto spot = HyperliquidSpotMeta::from_wire(spot_wire);
  EXPECT_EQ(spot.token_names(), (std::vector<std::string>{"USDC", "PURR"}));
  EXPECT_EQ(spot.market_names(), (std::vector<std::string>{"PURR/USDC"}));
  EXPECT_EQ(spot.tokens[0].full_name, std::optional<std::string>("USD Coin"));
  EXPECT_EQ(spot.tokens[1].wei_decimals, std::nullopt);
  EXPECT_EQ(spot.markets[0].tokens, (std::vector<std::uint32_t>{1, 0}));

  hyperliquid::wire::HyperliquidOutcomeMeta outcome_wire;
  outcome_wire.outcomes = {{123, "Rain", "Will it rain?", {{"Yes"}, {"No"}}}, {7, "Empty", "", {}}};
  auto outcomes = HyperliquidOutcomeMeta::from_wire(outcome_wire);
  EXPECT_EQ(outcomes.outcome_names(), (std::vector<std::string>{"Rain", "Empty"}));
  ASSERT_EQ(outcomes.outcomes[0].side_specs.size(), 2u);
  EXPECT_EQ(outcomes.outcomes[0].side_specs[1].name, "No");
}

TEST(Outcome, EncodesSidesAndRefusesOthers) {
  HyperliquidOutcome outcome{123, "Rain", "", {}};
  // The encoding is ten times the outcome number plus the side, 123 * 10 + 0 = 1230. The asset id
  // adds 100000000 to it, and the two names put "#" or "+" before it.
  EXPECT_EQ(outcome.encoding(0), 1230u);
  EXPECT_EQ(outcome.asset_id(0), 100001230u);
  EXPECT_EQ(outcome.coin(0), "#1230");
  EXPECT_EQ(outcome.token_name(0), "+1230");
  EXPECT_EQ(outcome.encoding(1), 1231u);
  EXPECT_EQ(outcome.asset_id(1), 100001231u);
  EXPECT_EQ(outcome.coin(1), "#1231");
  EXPECT_EQ(outcome.token_name(1), "+1231");
  for (std::uint32_t side : {2u, 4294967295u}) {
    const std::string message = "invalid HIP-4 outcome side " + std::to_string(side) + "; expected 0 or 1";
    EXPECT_EQ(outcome.encoding(side).error(), message);
    EXPECT_EQ(outcome.asset_id(side).error(), message);
    EXPECT_EQ(outcome.coin(side).error(), message);
    EXPECT_EQ(outcome.token_name(side).error(), message);
  }
  // Large outcome numbers stay exact instead of wrapping at 32 bits.
  HyperliquidOutcome large{4294967295u, "", "", {}};
  // 4294967295 * 10 + 1 needs more than 32 bits; cut to 32 it would be 4294967287.
  EXPECT_EQ(large.encoding(1), 42949672951u);
  EXPECT_EQ(large.asset_id(1), 42949672951u + 100000000u);
  EXPECT_EQ(large.coin(1), "#42949672951");
}

}  // namespace
}  // namespace vaskor::hyperliquid::records
