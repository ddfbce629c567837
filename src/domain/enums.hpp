// The closed sets of values of the domain model. Each value is the 0-based position of
// its variant; records store it in one byte and Python sees the same number. A new
// enumerator also needs its Python variant in src/pybridge (the build fails without it)
// and, where one exists, its case in the text switches of enums.cpp (-Wswitch warns).
#pragma once

#include <cstdint>
#include <string_view>

namespace vaskor::domain {

enum class Venue : std::uint8_t { Hyperliquid, Lighter, Polymarket, Simulated };
enum class InstrumentType : std::uint8_t { Perp, Spot };
enum class OrderSide : std::uint8_t { Buy, Sell };
enum class OrderType : std::uint8_t { Market, Limit };
enum class TimeInForce : std::uint8_t { GTC, IOC, FOK };
enum class OrderState : std::uint8_t {
  New, Submitted, Accepted, PartiallyFilled, Filled, PendingCancel, Canceled, Rejected, Expired
};
enum class PositionSide : std::uint8_t { Flat, Long, Short };
enum class SubscriptionType : std::uint8_t { Trades, Quotes, OrderBook, Bars };
enum class Network : std::uint8_t { Mainnet, Testnet };
enum class FillModel : std::uint8_t { Immediate, NextTick, Probabilistic, OrderBook };
enum class LatencyModel : std::uint8_t { Zero, Fixed, Uniform, LogNormal };
enum class ExecutionState : std::uint8_t { Pending, Active, Paused, Completed, Cancelled, Failed };
enum class AdaptiveMode : std::uint8_t { Passive, Neutral, Aggressive, Opportunistic };
enum class AllocationMethod : std::uint8_t { Equal, RiskParity, PerformanceWeighted, VolatilityAdjusted, Kelly, Fixed };
enum class StrategyState : std::uint8_t { Active, Paused, Disabled, Liquidating, Error };
enum class VarMethod : std::uint8_t { Historical, Parametric, MonteCarlo };
enum class VolatilityRegime : std::uint8_t { Low, Normal, High, Extreme };
enum class StressScenario : std::uint8_t {
  FlashCrash, MarketCorrection, LiquidityCrisis, VolatilitySpike, RateShock, BlackSwan, Custom
};
enum class RiskLimitCheckResult : std::uint8_t { Allowed, ReduceSize, Rejected };

// Sell for Buy and Buy for Sell.
OrderSide opposite(OrderSide side);
// Filled, Canceled, Rejected and Expired end an order's life.
bool is_terminal(OrderState state);
// Submitted, Accepted and PartiallyFilled orders are working at the venue.
bool is_active(OrderState state);

// Names written into the domain's own texts.
std::string_view display_name(InstrumentType type);
std::string_view display_name(VolatilityRegime regime);
// Upper-case venue name of the instrument text form ("HYPERLIQUID").
std::string_view venue_text(Venue venue);
// Bare variant name ("Hyperliquid").
std::string_view venue_name(Venue venue);

}  // namespace vaskor::domain
