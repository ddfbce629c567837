#include "domain/enums.hpp"

namespace vaskor::domain {

OrderSide opposite(OrderSide side) {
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
  return value >= 1 && value <= 3;
}

std::string_view display_name(InstrumentType type) {
  return type == InstrumentType::Perp ? "Perp" : "Spot";
}

std::string_view display_name(VolatilityRegime regime) {
  static constexpr std::string_view kNames[] = {"Low", "Normal", "High", "Extreme"};
  return kNames[static_cast<std::uint8_t>(regime) & 3u];
}

std::string_view venue_text(Venue venue) {
  static constexpr std::string_view kTexts[] = {"HYPERLIQUID", "LIGHTER", "POLYMARKET", "SIMULATED"};
  return kTexts[static_cast<std::uint8_t>(venue) & 3u];
}

std::string_view venue_name(Venue venue) {
  static constexpr std::string_view kNames[] = {"Hyperliquid", "Lighter", "Polymarket", "Simulated"};
  return kNames[static_cast<std::uint8_t>(venue) & 3u];
}

}  // namespace vaskor::domain
