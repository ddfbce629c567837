/*
 * Classifies order states, flips order sides and turns enum values into text. Two of the functions
 * compute on the numeric positions, so reordering the enumerators changes their answers. The texts
 * are views of string literals and need no owner.
 */
#include "domain/enums.hpp"

namespace vaskor::domain {

OrderSide opposite(OrderSide side) {
  // Flips the lowest bit, which relies on Buy being 0 and Sell being 1.
  return static_cast<OrderSide>(static_cast<std::uint8_t>(side) ^ 1u);
}

bool is_terminal(OrderState state) {
  switch (state) {
    case OrderState::Filled:
    case OrderState::Canceled:
    case OrderState::Rejected:
    case OrderState::Expired:
      return true;
    default:
      return false;
  }
}

bool is_active(OrderState state) {
  const auto value = static_cast<std::uint8_t>(state);
  // The range 1 to 3 depends on the declaration order. New (0) and PendingCancel (5) are neither
  // active nor terminal.
  return value >= 1 && value <= 3;
}

std::string_view display_name(InstrumentType type) {
  return type == InstrumentType::Perp ? "Perp" : "Spot";
}

// The switches below name every enumerator, so the compiler (-Wswitch) flags a new one
// that has no text yet.

std::string_view display_name(VolatilityRegime regime) {
  switch (regime) {
    case VolatilityRegime::Low: return "Low";
    case VolatilityRegime::Normal: return "Normal";
    case VolatilityRegime::High: return "High";
    case VolatilityRegime::Extreme: return "Extreme";
  }
  // Reached only by a value cast from outside the enumeration, which gets an empty text.
  return {};
}

std::string_view venue_text(Venue venue) {
  switch (venue) {
    case Venue::Hyperliquid: return "HYPERLIQUID";
    case Venue::Lighter: return "LIGHTER";
    case Venue::Polymarket: return "POLYMARKET";
    case Venue::Simulated: return "SIMULATED";
  }
  return {};
}

std::string_view venue_name(Venue venue) {
  switch (venue) {
    case Venue::Hyperliquid: return "Hyperliquid";
    case Venue::Lighter: return "Lighter";
    case Venue::Polymarket: return "Polymarket";
    case Venue::Simulated: return "Simulated";
  }
  return {};
}

}  // namespace vaskor::domain
