// Risk and stress-test records: settings with defaults and presets, result records
// that keep their constructed values, and two text forms. No risk figure is computed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/enums.hpp"

namespace vaskor::domain {

// Settings only; nothing here checks that the confidence level lies between 0 and 1 or that the
// day counts are above zero.
struct VarConfig {
  VarMethod method = VarMethod::Historical;
  double confidence_level = 0.95;
  std::uint32_t holding_period_days = 1;
  std::uint32_t lookback_days = 252;
  std::uint32_t monte_carlo_sims = 10000;
};

// The confidence level and holding period start at zero, not at the defaults of the settings
// record, so whoever fills a result must copy them from the settings used.
struct VarResult {
  double var_value = 0.0;
  double var_pct = 0.0;
  double confidence_level = 0.0;
  std::uint32_t holding_period_days = 0;
  // Both maps are unordered, so their iteration order must not be relied on for stable output.
  std::unordered_map<std::string, double> component_var;
  std::unordered_map<std::string, double> marginal_var;
};

// Carries its own copy of the plain VaR figure, which does not follow later changes to a separate
// VaR result.
struct CvarResult {
  double cvar_value = 0.0;
  double cvar_pct = 0.0;
  double var_value = 0.0;
  double confidence_level = 0.0;
  std::uint32_t holding_period_days = 0;
};

// The member order is part of the contract: the presets fill this record by position.
struct StressTestParams {
  StressScenario scenario = StressScenario::Custom;
  // A signed fraction, as the presets show: -0.1 stands for a 10% price drop.
  double price_shock = -0.1;
  double volatility_multiplier = 2.0;
  double spread_widening_bps = 100.0;
  // A fraction of the liquidity that disappears, so 0.9 leaves a tenth.
  double liquidity_reduction = 0.5;
  double correlation_shock = 0.2;
  std::string description = "Custom scenario";

  static StressTestParams flash_crash();
  static StressTestParams market_correction();
  static StressTestParams liquidity_crisis();
  static StressTestParams black_swan();
};

// The total is stored, not summed from the two impacts beside it.
struct PositionImpact {
  std::string instrument_symbol;
  double position = 0.0;
  double price_impact = 0.0;
  double slippage_impact = 0.0;
  double total_impact = 0.0;
};

// Has its own scenario and description, so a result stays readable without the parameters that led
// to it.
struct StressTestResult {
  StressScenario scenario = StressScenario::Custom;
  std::string description;
  double portfolio_pnl = 0.0;
  double portfolio_pnl_pct = 0.0;
  std::vector<PositionImpact> position_impacts;
  double estimated_slippage = 0.0;
  bool margin_call = false;
  bool liquidation = false;
};

struct Greeks {
  double delta = 0.0;
  double gamma = 0.0;
  double vega = 0.0;
  double theta = 0.0;
  double rho = 0.0;

  // "Greeks(delta=0.0000, gamma=..., ...)" with four decimals each.
  std::string to_string() const;
};

// A default record already permits trading and has non-zero limits; it is not an empty or blocked
// state.
struct CurrentLimits {
  double position_limit = 100000.0;
  double daily_loss_limit = 5000.0;
  double leverage_limit = 5.0;
  VolatilityRegime volatility_regime = VolatilityRegime::Normal;
  double current_volatility = 0.02;
  double drawdown_factor = 1.0;
  bool trading_allowed = true;
};

// The regime, the volatility and the trading flag exist both here and inside the limits. Nothing
// keeps the two sets equal, so code that changes one must set the other.
struct RiskReport {
  std::uint64_t timestamp_ns = 0;
  double var_95 = 0.0;
  double var_99 = 0.0;
  double cvar_95 = 0.0;
  VolatilityRegime volatility_regime = VolatilityRegime::Normal;
  double current_volatility = 0.02;
  std::vector<StressTestResult> stress_tests;
  CurrentLimits limits;
  bool trading_allowed = true;

  std::string summary() const;
};

struct DynamicLimitsConfig {
  double base_position_limit = 100000.0;
  double base_daily_loss_limit = 5000.0;
  double base_leverage_limit = 5.0;
  // The three thresholds are meant to be read in ascending order, and their defaults rise from
  // 0.01 through 0.02 to 0.04. No check enforces that order on other values.
  double low_vol_threshold = 0.01;
  double normal_vol_threshold = 0.02;
  double high_vol_threshold = 0.04;
  std::uint32_t volatility_lookback_days = 20;
};

}  // namespace vaskor::domain
