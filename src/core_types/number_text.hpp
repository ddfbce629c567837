// Number-to-text forms used in every message, text form and wire field.
//
//  * shortest: the shortest text that reads back as the same double, never with an
//    exponent, integers without a fraction ("50000", "0.01", "-0", "1e20" -> "100000000000000000000").
//  * debug:    the shortest round-trip text that always shows a fraction ("50000.0") and
//    switches to an exponent below 1e-4 and from 1e16 on ("1e16", "1.5e-7").
//  * fixed:    exactly N digits after the point, correctly rounded from the exact binary
//    value with ties to even ("0.125" at 2 -> "0.12").
// Every form writes NaN as "NaN" and the infinities as "inf" and "-inf".
#pragma once

#include <cstdint>
#include <string>

namespace vaskor::text {

void append_shortest(std::string& out, double value);
void append_debug(std::string& out, double value);
void append_fixed(std::string& out, double value, int precision);
void append_uint(std::string& out, std::uint64_t value);
void append_int(std::string& out, std::int64_t value);

std::string shortest(double value);
std::string debug(double value);
std::string fixed(double value, int precision);

}  // namespace vaskor::text
