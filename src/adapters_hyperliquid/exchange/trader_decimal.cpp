/*
 * Checks the text against its own grammar before std::from_chars converts it, so the accepted
 * forms are decided here. The sign is taken off first, because from_chars rejects a leading plus,
 * and multiplied back at the end. When the conversion leaves the double range, beyond_largest
 * picks infinity or zero.
 */
#include "adapters_hyperliquid/exchange/trader_decimal.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

namespace vaskor::hyperliquid {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only, independent of the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The word must be given in lowercase, since only the text is folded.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

// Decimal magnitude of a validated number whose conversion left the double range:
// true when it lies above the range (an overflow), false below it.
bool beyond_largest(std::string_view digits_part, std::string_view exponent_part) {
  std::int64_t integer_digits = 0;
  std::int64_t leading_fraction_zeros = 0;
  bool seen_point = false, seen_nonzero = false;
  for (char c : digits_part) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) {
      // Leading zeros do not count: "007" has one integer digit.
      if (seen_nonzero || c != '0') {
        seen_nonzero = true;
        ++integer_digits;
      }
    } else if (!seen_nonzero) {
      if (c == '0') ++leading_fraction_zeros;
      else seen_nonzero = true;
    }
  }
  // Exponent with saturation: anything past a few thousand decides the answer alone.
  std::int64_t exponent = 0;
  bool negative = false;
  std::size_t i = 0;
  if (i < exponent_part.size() && (exponent_part[i] == '+' || exponent_part[i] == '-'))
    negative = exponent_part[i++] == '-';
  for (; i < exponent_part.size(); ++i) {
    // The cap prevents integer overflow on long exponents; the value stays below ten million.
    if (exponent < 1'000'000) exponent = exponent * 10 + (exponent_part[i] - '0');
  }
  if (negative) exponent = -exponent;
  // The number lies below ten to this power and at or above a tenth of that. "12.5e400" gives 2 +
  // 400 = 402, above the range; "0.001e-400" gives -400 - 2 = -402, below it. Comparing with 0
  // suffices because the caller asks only about numbers already outside the range.
  const std::int64_t magnitude = integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
  return magnitude > 0;
}

}  // namespace

std::expected<double, DecimalError> parse_decimal(std::string_view text) {
  // Must come first: front() on an empty view is undefined.
  if (text.empty()) return std::unexpected(DecimalError::Empty);
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // The sign of a NaN is dropped.
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with at least one digit around the point.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  }
  // "5." and ".5" pass with one digit each; "." and a lone sign have none.
  if (mantissa_digits == 0) return std::unexpected(DecimalError::Invalid);
  const std::size_t mantissa_end = i;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exponent_digits_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    // Rejects "1e" and "1e+".
    if (i == exponent_digits_start) return std::unexpected(DecimalError::Invalid);
  }
  if (i != body.size()) return std::unexpected(DecimalError::Invalid);

  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves value untouched in this case, so it has to be set here.
  if (error == std::errc::result_out_of_range) {
    // mantissa_end is the index of the e, so the exponent starts one past it and keeps its sign.
    // Without an exponent the view is empty and counts as 0.
    const std::string_view exponent =
        mantissa_end < body.size() ? body.substr(mantissa_end + 1) : std::string_view();
    value = beyond_largest(body.substr(0, mantissa_end), exponent) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::unexpected(DecimalError::Invalid);
  }
  // Multiplying keeps the sign of zero: "-0" gives -0.0.
  return sign * value;
}

double decimal_or_zero(std::string_view text) {
  // NaN and the infinities parse, so they pass through and do not become zero.
  const auto value = parse_decimal(text);
  return value ? *value : 0.0;
}

std::string_view decimal_error_text(DecimalError error) {
  return error == DecimalError::Empty ? "cannot parse float from empty string" : "invalid float literal";
}

}  // namespace vaskor::hyperliquid
