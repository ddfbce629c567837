// The six candle intervals with their wire texts and lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vaskor::hyperliquid {

enum class CandleInterval : std::uint8_t { M1, M5, M15, H1, H4, D1 };

std::string_view wire_text(CandleInterval interval);
std::uint64_t length_ms(CandleInterval interval);
// Exact match of "1m", "5m", "15m", "1h", "4h" or "1d".
std::optional<CandleInterval> parse_candle_interval(std::string_view text);

}  // namespace vaskor::hyperliquid
