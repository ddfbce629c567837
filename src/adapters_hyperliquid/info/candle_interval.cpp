/*
 * Maps each candle interval to its wire text and length through one table, indexed by enum value
 * for those two lookups and scanned for parsing.
 */
#include "adapters_hyperliquid/info/candle_interval.hpp"

namespace vaskor::hyperliquid {
namespace {

struct IntervalRow {
  std::string_view text;
  std::uint64_t length_ms;
};

// Row order must match `CandleInterval`: `H1` has the value 3 and reads row 3, "1h".
constexpr IntervalRow kIntervals[] = {
    {"1m", 60000}, {"5m", 300000}, {"15m", 900000}, {"1h", 3600000}, {"4h", 14400000}, {"1d", 86400000},
};

}  // namespace

std::string_view wire_text(CandleInterval interval) { return kIntervals[static_cast<int>(interval)].text; }

std::uint64_t length_ms(CandleInterval interval) { return kIntervals[static_cast<int>(interval)].length_ms; }

std::optional<CandleInterval> parse_candle_interval(std::string_view text) {
  // The bound is the row count and must grow with the table.
  for (int i = 0; i < 6; ++i)
    if (kIntervals[i].text == text) return static_cast<CandleInterval>(i);
  return std::nullopt;
}

}  // namespace vaskor::hyperliquid
