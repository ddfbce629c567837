/*
 * Builds one preset by value, so a caller can change its copy without affecting later calls.
 */
#include "core_engine/risk_limits.hpp"

namespace vaskor::engine {

DynamicRiskLimits DynamicRiskLimits::defaults() {
  DynamicRiskLimits limits;
  // Factors fall as drawdown rises: 0.10 pairs with 0.5, and 0.20 with 0.0, which scales to
  // nothing.
  limits.drawdown_scaling = {{0.05, 0.8}, {0.10, 0.5}, {0.15, 0.25}, {0.20, 0.0}};
  limits.base_position_limit = 100000.0;
  limits.base_daily_loss_limit = 5000.0;
  limits.base_leverage_limit = 5.0;
  limits.low_vol_threshold = 0.01;
  limits.normal_vol_threshold = 0.02;
  limits.high_vol_threshold = 0.04;
  limits.regime_multipliers = {1.5, 1.0, 0.6, 0.3};
  limits.volatility_lookback_days = 20;
  return limits;
}

}  // namespace vaskor::engine
