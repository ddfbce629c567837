/*
 * Supplies ready-made stress scenarios and formats risk records as single-line text. The presets
 * are independent values that a caller may adjust after receiving them. The formatting only reads
 * the stored fields and appends to one string, with a fixed number of decimals for each figure.
 */
#include "domain/risk.hpp"

#include "core_types/number_text.hpp"

namespace vaskor::domain {

StressTestParams StressTestParams::flash_crash() {
  // The values follow the member order: price shock, volatility multiplier, spread widening,
  // liquidity reduction, correlation shock. The description repeats some of them by hand (-0.1 as
  // 10%, 0.8 as 80%), so both must be edited together.
  return {StressScenario::FlashCrash, -0.1, 5.0, 500.0, 0.8, 0.3,
          "Flash crash: 10% price drop, 5x volatility, 80% liquidity reduction"};
}

StressTestParams StressTestParams::market_correction() {
  return {StressScenario::MarketCorrection, -0.2, 2.0, 100.0, 0.3, 0.2,
          "Market correction: 20% price drop, 2x volatility"};
}

StressTestParams StressTestParams::liquidity_crisis() {
  return {StressScenario::LiquidityCrisis, -0.05, 3.0, 1000.0, 0.9, 0.4,
          "Liquidity crisis: 90% liquidity reduction, massive spread widening"};
}

StressTestParams StressTestParams::black_swan() {
  return {StressScenario::BlackSwan, -0.3, 10.0, 2000.0, 0.95, 0.5,
          "Black swan: 30% price drop, extreme conditions"};
}

std::string Greeks::to_string() const {
  std::string out = "Greeks(delta=";
  text::append_fixed(out, delta, 4);
  out += ", gamma=";
  text::append_fixed(out, gamma, 4);
  out += ", vega=";
  text::append_fixed(out, vega, 4);
  out += ", theta=";
  text::append_fixed(out, theta, 4);
  out += ", rho=";
  text::append_fixed(out, rho, 4);
  out += ')';
  return out;
}

std::string RiskReport::summary() const {
  std::string out = "RiskReport: VAR95=$";
  // The dollar sign is written first, so a negative amount reads "$-12.50".
  text::append_fixed(out, var_95, 2);
  out += ", VAR99=$";
  text::append_fixed(out, var_99, 2);
  out += ", CVaR=$";
  text::append_fixed(out, cvar_95, 2);
  out += ", Regime=";
  out += display_name(volatility_regime);
  out += ", Trading=";
  // This is the report's own flag; the one inside its limits is not consulted.
  out += trading_allowed ? "true" : "false";
  return out;
}

}  // namespace vaskor::domain
