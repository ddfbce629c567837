// Decimal texts of exchange replies (prices, sizes, fees, mid prices) read as doubles.
//
// Accepted: an optional sign, then digits with an optional decimal point (digits may be
// missing on one side of the point but not on both) and an optional exponent (e or E, an
// optional sign, digits); or inf, infinity or nan in any letter case after the optional
// sign. Nothing else, not even surrounding blanks. The value is the nearest double;
// magnitudes beyond the double range give the signed infinity or zero.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace vaskor::hyperliquid {

enum class DecimalError : std::uint8_t { Empty, Invalid };

std::expected<double, DecimalError> parse_decimal(std::string_view text);

// The value, or 0.0 when the text does not parse.
double decimal_or_zero(std::string_view text);

// "cannot parse float from empty string" or "invalid float literal".
std::string_view decimal_error_text(DecimalError error);

}  // namespace vaskor::hyperliquid
