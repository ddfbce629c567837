/*
 * Overloads that param_spec picks by a default's C++ type to get the text shown for it in a Python
 * signature.
 */
#include "pybridge/binding/calls.hpp"

#include <cmath>
#include <limits>

#include "core_types/number_text.hpp"

namespace vaskor::py {

// signbit also catches -0.0, which a value < 0 test would let through.
std::string default_text(double value) {
  // A literal only where Python would print a plain non-negative literal.
  if (!std::isfinite(value) || std::signbit(value)) return "...";
  return text::debug(value);
}

std::string default_text(bool value) { return value ? "True" : "False"; }

std::string default_text(std::uint64_t value) {
  // Only the maximum is hidden: 18446744073709551615 gives "...", one less prints in full.
  if (value == std::numeric_limits<std::uint64_t>::max()) return "...";
  return std::to_string(value);
}

std::string default_text(std::uint32_t value) { return std::to_string(value); }
// Zero prints as "0", while -1 gives "...".
std::string default_text(std::int64_t value) { return value < 0 ? "..." : std::to_string(value); }
std::string default_text(std::int32_t value) { return value < 0 ? "..." : std::to_string(value); }

}  // namespace vaskor::py
