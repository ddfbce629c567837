/*
 * Converts wire records into numeric ones. `from_wire` and `from_book` take the wire struct by
 * value, so they can move its strings and lists out, and decimal texts go through
 * `parse_wire_number`, which tries an exact short path before `from_chars`. Unreadable text
 * becomes 0.0, so these conversions report no error; only the outcome side lookups do. Both ways
 * of making a book update end in `from_levels`, which derives the summary figures from the two
 * sides.
 */
#include "adapters_hyperliquid/info/market_records.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid::records {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a text that from_chars found out of range: true when its magnitude is too large
// (infinity), false when too small (zero). The text is already known to be well formed.
bool overflows(std::string_view digits) {
  std::int64_t order = 0;  // position of the first significant digit relative to the point
  std::size_t i = 0;
  bool significant = false;
  std::int64_t int_digits = 0;
  for (; i < digits.size() && is_digit(digits[i]); ++i) {
    // Leading zeros do not count: "0012" has two integer digits.
    if (digits[i] != '0') significant = true;
    if (significant) ++int_digits;
  }
  if (significant) {
    order = int_digits;
  } else if (i < digits.size() && digits[i] == '.') {
    std::int64_t zeros = 0;
    for (++i; i < digits.size() && digits[i] == '0'; ++i) ++zeros;
    order = -zeros;
  }
  while (i < digits.size() && digits[i] != 'e' && digits[i] != 'E') ++i;
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    for (; i < digits.size(); ++i) {
      // Stops growing once past a billion, so an exponent of any length cannot overflow the
      // integer, while its sign still decides the result.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (digits[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // The text is already known to be out of range, so only the direction matters. "0.001e400" has
  // order -2 and gives 398, so infinity; "12e-400" has order 2 and gives -398, so zero.
  return order + exponent > 0;
}

// "{mark}{value}", as the outcome coin and token names write an encoding.
std::string prefixed(char mark, std::uint64_t value) {
  std::string text(1, mark);
  text::append_uint(text, value);
  return text;
}

std::string side_error(std::uint32_t side) {
  return "invalid HIP-4 outcome side " + std::to_string(side) + "; expected 0 or 1";
}

}  // namespace

namespace {

// The common wire form, "-?digits(.digits)?" with at most 15 digits, read exactly: the
// digits make an integer below 2^53 and the division by a power of ten up to 10^15 is
// one correctly rounded step, so the result is the one from_chars gives.
bool parse_short_decimal(std::string_view text, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;  // wraps for long texts, which are refused below
  const auto read_digits = [&] {
    const char* const from = p;
    for (; p != end && is_digit(*p); ++p) digits = digits * 10 + static_cast<unsigned>(*p - '0');
    return p - from;
  };
  const std::ptrdiff_t whole = read_digits();
  std::ptrdiff_t fraction = 0;
  if (p != end && *p == '.') {
    // Returning false is not a verdict on the text: ".5" and "5." go on to `from_chars`, which
    // accepts both.
    if (whole == 0) return false;
    ++p;
    fraction = read_digits();
    if (fraction == 0) return false;
  }
  // Leading zeros count towards the 15, which merely sends a few more texts down the slower path.
  // With at least one whole digit, `fraction` is at most 14 and stays inside the table.
  if (p != end || whole == 0 || whole + fraction > 15) return false;
  double value = static_cast<double>(digits);
  // "-12.50" has digits 1250 and fraction 2, so 1250 / 100 = 12.5, negated below. "-0" keeps its
  // sign and gives -0.0.
  if (fraction > 0) value /= kPowers[fraction];
  out = negative ? -value : value;
  return true;
}

}  // namespace

// Gives 0.0 for text that is no number, so a caller cannot tell bad text from a real zero. "inf"
// and "nan" are accepted, as `from_chars` accepts them.
double parse_wire_number(std::string_view text) {
  if (double value = 0.0; parse_short_decimal(text, value)) return value;
  std::string_view body = text;
  // `from_chars` takes a leading minus but no plus, so one plus is removed first. A second sign is
  // refused here, or "+-5" would be read as -5.
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) return 0.0;
  }
  // from_chars also takes "nan(chars)", which is no decimal text.
  if (body.empty() || body.find('(') != std::string_view::npos) return 0.0;
  double value = 0.0;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be used: "1.5x" gives 0.0. Text that does not start with a number fails
  // here too, as `ptr` then stays at `first`.
  if (ptr != last) return 0.0;
  // `from_chars` leaves `value` untouched in this case, so the result is worked out from the text:
  // "1e400" gives infinity, "-1e-400" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = body.front() == '-';
    std::string_view digits = negative ? body.substr(1) : body;
    const double magnitude = overflows(digits) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

// ---- candles

HyperliquidCandle HyperliquidCandle::from_wire(hyperliquid::wire::HyperliquidCandle wire) {
  // An unreadable price or volume becomes 0.0 and the candle is still returned.
  HyperliquidCandle candle;
  candle.timestamp = wire.t;
  candle.open = parse_wire_number(wire.o);
  candle.high = parse_wire_number(wire.h);
  candle.low = parse_wire_number(wire.l);
  candle.close = parse_wire_number(wire.c);
  candle.volume = parse_wire_number(wire.v);
  candle.num_trades = wire.n;
  return candle;
}

std::optional<std::uint64_t> HyperliquidCandle::timestamp_ns() const {
  constexpr std::uint64_t kNsPerMs = 1'000'000;
  // Compares by division because the product itself could wrap. 18446744073709 ms is the last time
  // that fits in nanoseconds.
  if (timestamp > std::numeric_limits<std::uint64_t>::max() / kNsPerMs) return std::nullopt;
  return timestamp * kNsPerMs;
}

// For display only: an open of 0.0042 shows as 0.00, and `num_trades` is not shown.
std::string HyperliquidCandle::text_form() const {
  std::string text = "HyperliquidCandle(t=";
  text::append_uint(text, timestamp);
  text += ", o=";
  text::append_fixed(text, open, 2);
  text += ", h=";
  text::append_fixed(text, high, 2);
  text += ", l=";
  text::append_fixed(text, low, 2);
  text += ", c=";
  text::append_fixed(text, close, 2);
  text += ", v=";
  text::append_fixed(text, volume, 2);
  text += ')';
  return text;
}

// ---- perpetual metadata

std::string HyperliquidAsset::text_form() const {
  std::string text = "HyperliquidAsset(name='";
  text += name;
  text += "', sz_decimals=";
  text::append_uint(text, sz_decimals);
  text += ", max_leverage=";
  // A limit of 50 prints as "Some(50)", so an absent limit cannot be mistaken for 0.
  if (max_leverage) {
    text += "Some(";
    text::append_uint(text, *max_leverage);
    text += ')';
  } else {
    text += "None";
  }
  text += ')';
  return text;
}

HyperliquidMeta HyperliquidMeta::from_wire(hyperliquid::wire::HyperliquidMeta wire) {
  HyperliquidMeta meta;
  meta.symbols.reserve(wire.universe.size());
  // Keeps every asset in wire order, since the position in the universe is the asset index;
  // skipping or sorting entries would shift it.
  for (auto& asset : wire.universe)
    meta.symbols.push_back(HyperliquidAsset{std::move(asset.name), asset.sz_decimals, asset.max_leverage});
  meta.collateral_token = std::move(wire.collateral_token);
  return meta;
}

std::vector<std::string> HyperliquidMeta::symbol_names() const {
  std::vector<std::string> names;
  names.reserve(symbols.size());
  for (const auto& asset : symbols) names.push_back(asset.name);
  return names;
}

// Returns a copy of the first exact, case-sensitive match; a later asset of the same name is not
// reached.
std::optional<HyperliquidAsset> HyperliquidMeta::get_asset(std::string_view name) const {
  for (const auto& asset : symbols)
    if (asset.name == name) return asset;
  return std::nullopt;
}

// ---- spot metadata

HyperliquidSpotMeta HyperliquidSpotMeta::from_wire(hyperliquid::wire::HyperliquidSpotMeta wire) {
  HyperliquidSpotMeta meta;
  meta.tokens.reserve(wire.tokens.size());
  for (auto& token : wire.tokens) {
    // Values are paired with members by position, so a change to the member order of
    // `HyperliquidSpotToken` must be mirrored here.
    meta.tokens.push_back(HyperliquidSpotToken{std::move(token.name), token.sz_decimals, token.wei_decimals,
                                               token.index, std::move(token.token_id), token.is_canonical,
                                               std::move(token.full_name)});
  }
  meta.markets.reserve(wire.universe.size());
  for (auto& market : wire.universe) {
    meta.markets.push_back(
        HyperliquidSpotMarket{std::move(market.name), market.index, std::move(market.tokens), market.is_canonical});
  }
  return meta;
}

std::vector<std::string> HyperliquidSpotMeta::token_names() const {
  std::vector<std::string> names;
  names.reserve(tokens.size());
  for (const auto& token : tokens) names.push_back(token.name);
  return names;
}

std::vector<std::string> HyperliquidSpotMeta::market_names() const {
  std::vector<std::string> names;
  names.reserve(markets.size());
  for (const auto& market : markets) names.push_back(market.name);
  return names;
}

// ---- outcome metadata

std::expected<std::uint64_t, std::string> HyperliquidOutcome::encoding(std::uint32_t side) const {
  // The side becomes the last decimal digit of the encoding, so a larger one could run into the
  // digits of another outcome.
  if (side > 1) return std::unexpected(side_error(side));
  // Widened before multiplying, since a 32-bit product would wrap from outcome 429496730 on.
  // Outcome 12 with side 1 gives 121, hence asset id 100000121, coin "#121" and token name "+121".
  return std::uint64_t{outcome} * 10 + side;
}

std::expected<std::uint64_t, std::string> HyperliquidOutcome::asset_id(std::uint32_t side) const {
  // The id, coin and token name all start from `encoding`, so they refuse the same sides with the
  // same message.
  auto code = encoding(side);
  if (!code) return std::unexpected(std::move(code.error()));
  return 100'000'000 + *code;
}

std::expected<std::string, std::string> HyperliquidOutcome::coin(std::uint32_t side) const {
  auto code = encoding(side);
  if (!code) return std::unexpected(std::move(code.error()));
  return prefixed('#', *code);
}

std::expected<std::string, std::string> HyperliquidOutcome::token_name(std::uint32_t side) const {
  auto code = encoding(side);
  if (!code) return std::unexpected(std::move(code.error()));
  return prefixed('+', *code);
}

HyperliquidOutcomeMeta HyperliquidOutcomeMeta::from_wire(hyperliquid::wire::HyperliquidOutcomeMeta wire) {
  HyperliquidOutcomeMeta meta;
  meta.outcomes.reserve(wire.outcomes.size());
  for (auto& outcome : wire.outcomes) {
    // The side list starts empty and is filled below, as its elements need converting one by one.
    HyperliquidOutcome converted{outcome.outcome, std::move(outcome.name), std::move(outcome.description), {}};
    converted.side_specs.reserve(outcome.side_specs.size());
    for (auto& spec : outcome.side_specs)
      converted.side_specs.push_back(HyperliquidOutcomeSideSpec{std::move(spec.name)});
    meta.outcomes.push_back(std::move(converted));
  }
  return meta;
}

std::vector<std::string> HyperliquidOutcomeMeta::outcome_names() const {
  std::vector<std::string> names;
  names.reserve(outcomes.size());
  for (const auto& outcome : outcomes) names.push_back(outcome.name);
  return names;
}

// ---- L2 books

std::vector<HyperliquidL2Level> convert_price_levels(std::vector<wire::PriceLevel> levels) {
  std::vector<HyperliquidL2Level> converted;
  // Keeps the order received, on which `from_levels` depends for the best prices.
  converted.reserve(levels.size());
  for (const auto& level : levels)
    converted.push_back(HyperliquidL2Level{parse_wire_number(level.px), parse_wire_number(level.sz), level.n});
  return converted;
}

HyperliquidL2BookUpdate HyperliquidL2BookUpdate::from_book(wire::L2BookData book) {
  std::vector<HyperliquidL2Level> bids;
  std::vector<HyperliquidL2Level> asks;
  // The first list is the bids and the second the asks. A missing list leaves its side empty, and
  // further lists are ignored.
  if (!book.levels.empty()) bids = convert_price_levels(std::move(book.levels[0]));
  if (book.levels.size() > 1) asks = convert_price_levels(std::move(book.levels[1]));
  return from_levels(std::move(book.coin), book.time, std::move(bids), std::move(asks));
}

HyperliquidL2BookUpdate HyperliquidL2BookUpdate::from_levels(std::string coin, std::uint64_t timestamp_ms,
                                                             std::vector<HyperliquidL2Level> bids,
                                                             std::vector<HyperliquidL2Level> asks) {
  HyperliquidL2BookUpdate update;
  update.coin = std::move(coin);
  update.timestamp_ms = timestamp_ms;
  update.bids = std::move(bids);
  update.asks = std::move(asks);
  // The front level is taken as best without a search, so callers must pass each side best price
  // first. An empty side gives 0.0, which the test below treats as no price.
  update.best_bid = update.bids.empty() ? 0.0 : update.bids.front().price;
  update.best_ask = update.asks.empty() ? 0.0 : update.asks.front().price;
  // Sums start from negative zero, so an empty side sums to -0.0.
  double bid_total = -0.0;
  for (const auto& level : update.bids) bid_total += level.size;
  double ask_total = -0.0;
  for (const auto& level : update.asks) ask_total += level.size;
  update.total_bid_size = bid_total;
  update.total_ask_size = ask_total;
  // Mid and spread need a price on both sides. Bid 99 and ask 101 give mid 100 and spread 2, then
  // 2 / 100 * 10000 = 200 basis points; a bid above the ask makes the spread negative.
  if (update.best_bid > 0.0 && update.best_ask > 0.0) {
    update.mid_price = (update.best_bid + update.best_ask) * 0.5;
    update.spread = update.best_ask - update.best_bid;
  }
  if (update.mid_price > 0.0) update.spread_bps = update.spread / update.mid_price * 10000.0;
  const double depth = bid_total + ask_total;
  // Bids of 30 against asks of 10 give 20 / 40 = 0.5; positive means more size on the bid side.
  // With both sides empty the depth is -0.0, which fails the test and avoids a division by zero.
  if (depth > 0.0) update.imbalance = (bid_total - ask_total) / depth;
  return update;
}

std::string HyperliquidL2BookUpdate::text_form() const {
  std::string text = "HyperliquidL2BookUpdate(coin='";
  text += coin;
  text += "', mid=";
  text::append_fixed(text, mid_price, 6);
  text += ", spread_bps=";
  text::append_fixed(text, spread_bps, 3);
  text += ')';
  return text;
}

}  // namespace vaskor::hyperliquid::records
