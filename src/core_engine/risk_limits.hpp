// Dynamic risk-limit settings that Engine.set_risk_limits installs in the core.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vaskor::engine {

struct DynamicRiskLimits {
  std::vector<std::pair<double, double>> drawdown_scaling;  // (drawdown fraction, scale factor)
  double base_position_limit = 0.0;
  double base_daily_loss_limit = 0.0;
  double base_leverage_limit = 0.0;
  double low_vol_threshold = 0.0;
  double normal_vol_threshold = 0.0;
  double high_vol_threshold = 0.0;
  std::array<double, 4> regime_multipliers{};  // low, normal, high, extreme
  std::uint32_t volatility_lookback_days = 0;
  // Filled by the installer.
  std::vector<double> volatility_history;
  double peak_equity = 0.0;
  double current_equity = 0.0;

  // The default settings; the installer supplies history and equity.
  static DynamicRiskLimits defaults();
};

}  // namespace vaskor::engine
