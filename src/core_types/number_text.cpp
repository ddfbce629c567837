/*
 * Turns numbers into text with std::to_chars, so the result does not depend on the locale. The
 * append functions add to the end of the caller's string, and shortest, debug and fixed run them
 * on an empty one. The shortest and debug forms use the fewest digits that read back as the same
 * double, while fixed rounds to a given precision. NaN and infinities are written first, as the
 * digit handling expects finite values.
 */
#include "core_types/number_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vaskor::text {
namespace {

// Largest fixed-notation shortest text: 309 integer digits plus sign; the smallest
// subnormal needs 2 + 323 + 17 characters.
constexpr std::size_t kBufferSize = 400;

// Returns true when it has written the value, which tells the caller to stop. NaN loses its sign;
// infinity keeps a minus.
bool append_special(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

void append_chars(std::string& out, double value, std::chars_format format) {
  char buffer[kBufferSize];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  out.append(buffer, end);
}

}  // namespace

// Never uses an exponent and adds no ".0": 1.0 gives "1" and 1e21 gives a 1 with 21 zeros.
void append_shortest(std::string& out, double value) {
  if (append_special(out, value)) return;
  append_chars(out, value, std::chars_format::fixed);
}

void append_debug(std::string& out, double value) {
  if (append_special(out, value)) return;
  const double magnitude = std::fabs(value);
  // Zero is listed separately because it lies below 1e-4; it gives "0.0", or "-0.0" for negative
  // zero.
  if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    const std::size_t start = out.size();
    append_chars(out, value, std::chars_format::fixed);
    // The search begins at start, since a dot in text already in out would otherwise suppress the
    // ".0".
    if (out.find('.', start) == std::string::npos) out += ".0";
    return;
  }
  // Scientific: "1.5e+16" from the library becomes "1.5e16", "1e-07" becomes "1e-7".
  char buffer[kBufferSize];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  char* e = buffer;
  while (e != end && *e != 'e') ++e;
  out.append(buffer, e);
  if (e == end) return;
  out += 'e';
  char* p = e + 1;
  // A minus is kept and a plus dropped. The loop below strips leading zeros but stops at the last
  // digit, so an exponent is never left empty.
  if (p != end && *p == '-') out += *p++;
  else if (p != end && *p == '+') ++p;
  while (p + 1 < end && *p == '0') ++p;
  out.append(p, end);
}

// Rounds the stored binary value, not the decimal it was typed as: 2.675 at precision 2 gives
// "2.67", because the double lies slightly below.
void append_fixed(std::string& out, double value, int precision) {
  if (append_special(out, value)) return;
  if (precision < 0) precision = 0;
  // Exact conversion: integer part up to 309 digits plus the requested fraction.
  constexpr int kStackPrecision = 64;
  // The stack buffer has 464 characters, and the longest result here needs 375: sign, 309 digits,
  // dot and 64 decimals.
  if (precision <= kStackPrecision) {
    char buffer[kBufferSize + kStackPrecision];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    out.append(buffer, end);
    return;
  }
  // Larger precisions get a heap buffer that grows with them, 500 characters for precision 100.
  std::string buffer(static_cast<std::size_t>(precision) + kBufferSize, '\0');
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, precision);
  out.append(buffer.data(), end);
}

void append_uint(std::string& out, std::uint64_t value) {
  // The largest value has 20 digits, so 24 characters always suffice.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_int(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

std::string shortest(double value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

std::string debug(double value) {
  std::string out;
  append_debug(out, value);
  return out;
}

std::string fixed(double value, int precision) {
  std::string out;
  append_fixed(out, value, precision);
  return out;
}

}  // namespace vaskor::text
