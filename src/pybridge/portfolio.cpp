// Portfolio, strategy and risk records with their enumerations.
#include "domain/enums.hpp"
#include "domain/portfolio.hpp"
#include "domain/risk.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using namespace vaskor::domain;

// Describes the portfolio, strategy and risk types to the binding layer; it holds tables and
// almost no logic. Each PyClass specialisation gives the Python name of one domain type and either
// its enum variants or its fields, constructor arguments and methods. The class list at the end
// gathers the specialisations, and both the module registration and the stub writer walk that
// list. A new type therefore needs a specialisation and an entry in the list. Records set either
// slot_reads or writable, and the writable ones are the configurations and stress parameters.
template <>
struct PyClass<AllocationMethod> {
  static constexpr const char* name = "AllocationMethod";
  // The array size is deduced from the entries, so a new enumerator needs only one more line.
  // Nothing here makes the compiler complain about an enumerator that was left out.
  static constexpr std::array variants{
      variant(AllocationMethod::Equal, "Equal"), variant(AllocationMethod::RiskParity, "RiskParity"),
      variant(AllocationMethod::PerformanceWeighted, "PerformanceWeighted"),
      variant(AllocationMethod::VolatilityAdjusted, "VolatilityAdjusted"), variant(AllocationMethod::Kelly, "Kelly"),
      variant(AllocationMethod::Fixed, "Fixed")};
};

template <>
struct PyClass<StrategyState> {
  static constexpr const char* name = "StrategyState";
  // Each entry names its enumerator explicitly, so the order of the lines does not decide which
  // value a Python name stands for.
  static constexpr std::array variants{
      variant(StrategyState::Active, "Active"), variant(StrategyState::Paused, "Paused"),
      variant(StrategyState::Disabled, "Disabled"), variant(StrategyState::Liquidating, "Liquidating"),
      variant(StrategyState::Error, "Error")};
};

template <>
struct PyClass<VarMethod> {
  static constexpr const char* name = "VarMethod";
  // The strings are the names Python code uses. Changing one breaks callers even though the C++
  // enumerator stays the same.
  static constexpr std::array variants{
      variant(VarMethod::Historical, "Historical"), variant(VarMethod::Parametric, "Parametric"),
      variant(VarMethod::MonteCarlo, "MonteCarlo")};
};

template <>
struct PyClass<VolatilityRegime> {
  static constexpr const char* name = "VolatilityRegime";
  // Listed from the calmest regime to the wildest; the numeric values come from the domain enum,
  // not from this order.
  static constexpr std::array variants{
      variant(VolatilityRegime::Low, "Low"), variant(VolatilityRegime::Normal, "Normal"),
      variant(VolatilityRegime::High, "High"), variant(VolatilityRegime::Extreme, "Extreme")};
};

template <>
struct PyClass<StressScenario> {
  static constexpr const char* name = "StressScenario";
  // Seven scenarios are listed, while StressTestParams below offers ready-made factories under
  // four of these names. The others have to be set up through its constructor.
  static constexpr std::array variants{
      variant(StressScenario::FlashCrash, "FlashCrash"),
      variant(StressScenario::MarketCorrection, "MarketCorrection"),
      variant(StressScenario::LiquidityCrisis, "LiquidityCrisis"),
      variant(StressScenario::VolatilitySpike, "VolatilitySpike"), variant(StressScenario::RateShock, "RateShock"),
      variant(StressScenario::BlackSwan, "BlackSwan"), variant(StressScenario::Custom, "Custom")};
};

template <>
struct PyClass<RiskLimitCheckResult> {
  static constexpr const char* name = "RiskLimitCheckResult";
  // Three outcomes, not a yes or no: Python code that tests only for Rejected would treat
  // ReduceSize like Allowed.
  static constexpr std::array variants{
      variant(RiskLimitCheckResult::Allowed, "Allowed"), variant(RiskLimitCheckResult::ReduceSize, "ReduceSize"),
      variant(RiskLimitCheckResult::Rejected, "Rejected")};
};

template <>
struct PyClass<StrategyPerformance> {
  static constexpr const char* name = "StrategyPerformance";
  static constexpr bool slot_reads = true;
  using S = StrategyPerformance;
  static constexpr auto fields = std::tuple{
      field<&S::strategy_id>("strategy_id"),       field<&S::total_pnl>("total_pnl"),
      field<&S::realized_pnl>("realized_pnl"),     field<&S::unrealized_pnl>("unrealized_pnl"),
      field<&S::total_trades>("total_trades"),     field<&S::winning_trades>("winning_trades"),
      field<&S::win_rate>("win_rate"),             field<&S::sharpe_ratio>("sharpe_ratio"),
      field<&S::max_drawdown_pct>("max_drawdown_pct"), field<&S::current_drawdown_pct>("current_drawdown_pct"),
      field<&S::profit_factor>("profit_factor"),   field<&S::avg_trade_pnl>("avg_trade_pnl"),
      field<&S::capital_allocated>("capital_allocated"), field<&S::return_on_capital>("return_on_capital")};
  // Two of the fourteen fields can be passed in, and the 1 makes only the first of them,
  // strategy_id, mandatory. The names must match strings in the field table above. The other
  // fields start with the defaults of the domain type.
  static constexpr auto init = init_fields(1, "strategy_id", "capital_allocated");
};

template <>
struct PyClass<PortfolioStats> {
  static constexpr const char* name = "PortfolioStats";
  static constexpr bool slot_reads = true;
  using S = PortfolioStats;
  static constexpr auto fields =
      std::tuple{field<&S::total_pnl>("total_pnl"),       field<&S::portfolio_return>("portfolio_return"),
                 field<&S::portfolio_sharpe>("portfolio_sharpe"), field<&S::total_trades>("total_trades"),
                 field<&S::strategy_count>("strategy_count"), field<&S::active_return>("active_return")};
  // Takes no arguments at all, so an object made from Python holds just the domain defaults; there
  // is no constructor argument for any of the figures.
  static constexpr auto init = init_fields(0);
};

template <>
struct PyClass<NettingResult> {
  static constexpr const char* name = "NettingResult";
  static constexpr bool slot_reads = true;
  using N = NettingResult;
  static constexpr auto fields =
      std::tuple{field<&N::instrument_symbol>("instrument_symbol"), field<&N::gross_long>("gross_long"),
                 field<&N::gross_short>("gross_short"),             field<&N::net_position>("net_position"),
                 field<&N::netting_efficiency>("netting_efficiency"), field<&N::capital_saved>("capital_saved")};
  // Only the symbol is accepted, and it is required. The gross, net and efficiency figures are not
  // derived from anything in this table; they are plain members of the domain type.
  static constexpr auto init = init_fields(1, "instrument_symbol");
};

template <>
struct PyClass<StrategyAttribution> {
  static constexpr const char* name = "StrategyAttribution";
  static constexpr bool slot_reads = true;
  using A = StrategyAttribution;
  static constexpr auto fields = std::tuple{
      field<&A::strategy_id>("strategy_id"),           field<&A::total_return>("total_return"),
      field<&A::active_return>("active_return"),       field<&A::tracking_error>("tracking_error"),
      field<&A::information_ratio>("information_ratio"), field<&A::portfolio_contribution>("portfolio_contribution"),
      field<&A::risk_contribution>("risk_contribution")};
  // Same shape as NettingResult: one required identifier, with the remaining figures left at their
  // defaults.
  static constexpr auto init = init_fields(1, "strategy_id");
};

template <>
struct PyClass<VarConfig> {
  static constexpr const char* name = "VarConfig";
  // Lets Python assign to the fields after construction, which the result types in this file do
  // not ask for.
  static constexpr bool writable = true;
  using V = VarConfig;
  static constexpr auto fields =
      std::tuple{field<&V::method>("method"), field<&V::confidence_level>("confidence_level"),
                 field<&V::holding_period_days>("holding_period_days"), field<&V::lookback_days>("lookback_days"),
                 field<&V::monte_carlo_sims>("monte_carlo_sims")};
  // Accepts every field, none of them required, so VarConfig() gives the domain defaults.
  // Positional arguments follow the order of the field table, which makes that order part of the
  // Python interface: moving an entry changes what an existing call means.
  static constexpr auto init = init_all_fields(0);
};

template <>
struct PyClass<VarResult> {
  static constexpr const char* name = "VarResult";
  static constexpr bool slot_reads = true;
  using V = VarResult;
  static constexpr auto fields =
      std::tuple{field<&V::var_value>("var_value"),         field<&V::var_pct>("var_pct"),
                 field<&V::confidence_level>("confidence_level"), field<&V::holding_period_days>("holding_period_days"),
                 field<&V::component_var>("component_var"), field<&V::marginal_var>("marginal_var")};
  // All four names are required because the count equals the number of names. component_var and
  // marginal_var cannot be passed in and keep their defaults.
  static constexpr auto init = init_fields(4, "var_value", "var_pct", "confidence_level", "holding_period_days");
};

template <>
struct PyClass<CvarResult> {
  static constexpr const char* name = "CvarResult";
  static constexpr bool slot_reads = true;
  using C = CvarResult;
  static constexpr auto fields =
      std::tuple{field<&C::cvar_value>("cvar_value"), field<&C::cvar_pct>("cvar_pct"), field<&C::var_value>("var_value"),
                 field<&C::confidence_level>("confidence_level"), field<&C::holding_period_days>("holding_period_days")};
  // The 5 equals the number of fields, so nothing may be omitted. The order starts with the CVaR
  // value and percentage and puts the plain VaR value third, unlike VarResult, which starts with
  // it; keyword arguments avoid mixing them up.
  static constexpr auto init = init_all_fields(5);
};

template <>
struct PyClass<StressTestParams> {
  static constexpr const char* name = "StressTestParams";
  static constexpr bool writable = true;
  using S = StressTestParams;
  // The order matters beyond reading access, since the constructor below takes its positional
  // arguments from it: scenario first, then the shocks, and the description last.
  static constexpr auto fields =
      std::tuple{field<&S::scenario>("scenario"),
                 field<&S::price_shock>("price_shock"),
                 field<&S::volatility_multiplier>("volatility_multiplier"),
                 field<&S::spread_widening_bps>("spread_widening_bps"),
                 field<&S::liquidity_reduction>("liquidity_reduction"),
                 field<&S::correlation_shock>("correlation_shock"),
                 field<&S::description>("description")};
  // Only the first field, the scenario, must be given; the six after it may be omitted.
  static constexpr auto init = init_all_fields(1);
  // Bound as static methods, so Python calls them on the class, as in
  // StressTestParams.flash_crash(), without an existing object. The numbers behind them live in
  // the domain type, and a change there reaches Python without an edit here.
  static constexpr auto methods =
      std::tuple{static_method<&S::flash_crash>("flash_crash"), static_method<&S::market_correction>("market_correction"),
                 static_method<&S::liquidity_crisis>("liquidity_crisis"), static_method<&S::black_swan>("black_swan")};
};

template <>
struct PyClass<PositionImpact> {
  static constexpr const char* name = "PositionImpact";
  static constexpr bool slot_reads = true;
  using P = PositionImpact;
  static constexpr auto fields =
      std::tuple{field<&P::instrument_symbol>("instrument_symbol"), field<&P::position>("position"),
                 field<&P::price_impact>("price_impact"), field<&P::slippage_impact>("slippage_impact"),
                 field<&P::total_impact>("total_impact")};
  // Symbol and position are both required. The impact fields are not arguments, and total_impact
  // is a stored member, not a sum formed on reading.
  static constexpr auto init = init_fields(2, "instrument_symbol", "position");
};

template <>
struct PyClass<StressTestResult> {
  static constexpr const char* name = "StressTestResult";
  static constexpr bool slot_reads = true;
  using S = StressTestResult;
  static constexpr auto fields =
      std::tuple{field<&S::scenario>("scenario"),           field<&S::description>("description"),
                 field<&S::portfolio_pnl>("portfolio_pnl"), field<&S::portfolio_pnl_pct>("portfolio_pnl_pct"),
                 field<&S::position_impacts>("position_impacts"), field<&S::estimated_slippage>("estimated_slippage"),
                 field<&S::margin_call>("margin_call"),     field<&S::liquidation>("liquidation")};
  // Built from Python, a result carries only its scenario and description. The PnL figures, the
  // position impacts and the margin_call and liquidation flags stay at their defaults, so such an
  // object says nothing about an actual run.
  static constexpr auto init = init_fields(2, "scenario", "description");
};

template <>
struct PyClass<Greeks> {
  static constexpr const char* name = "Greeks";
  static constexpr bool slot_reads = true;
  using G = Greeks;
  static constexpr auto fields = std::tuple{field<&G::delta>("delta"), field<&G::gamma>("gamma"),
                                            field<&G::vega>("vega"), field<&G::theta>("theta"), field<&G::rho>("rho")};
  // Each of the five values may be omitted, and positional ones fill the table from the left:
  // Greeks(0.5, 0.1) sets delta and gamma and leaves the rest at their defaults.
  static constexpr auto init = init_all_fields(0);
  // The text comes from the domain type, so a change to its to_string() also changes what Python
  // prints.
  static std::string repr(const Greeks& greeks) { return greeks.to_string(); }
};

template <>
struct PyClass<CurrentLimits> {
  static constexpr const char* name = "CurrentLimits";
  static constexpr bool slot_reads = true;
  using C = CurrentLimits;
  static constexpr auto fields =
      std::tuple{field<&C::position_limit>("position_limit"),       field<&C::daily_loss_limit>("daily_loss_limit"),
                 field<&C::leverage_limit>("leverage_limit"),       field<&C::volatility_regime>("volatility_regime"),
                 field<&C::current_volatility>("current_volatility"), field<&C::drawdown_factor>("drawdown_factor"),
                 field<&C::trading_allowed>("trading_allowed")};
  // Not the same as init_all_fields(0), which would accept every field as optional: with no names
  // listed, the constructor takes no arguments.
  static constexpr auto init = init_fields(0);
};

template <>
struct PyClass<RiskReport> {
  static constexpr const char* name = "RiskReport";
  static constexpr bool slot_reads = true;
  using R = RiskReport;
  // The report repeats volatility_regime, current_volatility and trading_allowed, which
  // CurrentLimits also has. They are separate members, and nothing in this table keeps them equal
  // to those inside limits.
  static constexpr auto fields =
      std::tuple{field<&R::timestamp_ns>("timestamp_ns"),       field<&R::var_95>("var_95"),
                 field<&R::var_99>("var_99"),                   field<&R::cvar_95>("cvar_95"),
                 field<&R::volatility_regime>("volatility_regime"), field<&R::current_volatility>("current_volatility"),
                 field<&R::stress_tests>("stress_tests"),       field<&R::limits>("limits"),
                 field<&R::trading_allowed>("trading_allowed")};
  // The timestamp is the one argument and is required; its name gives the unit, nanoseconds, and
  // no conversion takes place here.
  static constexpr auto init = init_fields(1, "timestamp_ns");
  // Binds a member function directly, so no free wrapper is needed. It is called as summary() with
  // no arguments and is separate from the object's repr.
  static constexpr auto methods = std::tuple{method<&R::summary>("summary")};
};

template <>
struct PyClass<DynamicLimitsConfig> {
  static constexpr const char* name = "DynamicLimitsConfig";
  static constexpr bool writable = true;
  using D = DynamicLimitsConfig;
  static constexpr auto fields = std::tuple{
      field<&D::base_position_limit>("base_position_limit"), field<&D::base_daily_loss_limit>("base_daily_loss_limit"),
      field<&D::base_leverage_limit>("base_leverage_limit"), field<&D::low_vol_threshold>("low_vol_threshold"),
      field<&D::normal_vol_threshold>("normal_vol_threshold"), field<&D::high_vol_threshold>("high_vol_threshold"),
      field<&D::volatility_lookback_days>("volatility_lookback_days")};
  // All seven settings are optional, so a caller can override one by keyword, such as
  // high_vol_threshold, and keep the defaults of the rest. Positional use follows the table: three
  // base limits, three thresholds, then the lookback.
  static constexpr auto init = init_all_fields(0);
};

using PortfolioClasses = ClassList<
    AllocationMethod, StrategyState, StrategyPerformance, PortfolioStats, NettingResult, StrategyAttribution,
    VarMethod, VolatilityRegime, StressScenario, VarConfig, VarResult, CvarResult, StressTestParams, PositionImpact,
    StressTestResult, Greeks, CurrentLimits, RiskLimitCheckResult, RiskReport, DynamicLimitsConfig>;

// Covers exactly the types in PortfolioClasses. A specialisation missing from that list would
// still compile but never reach the module.
bool register_portfolio(PyObject* module) {
  return PortfolioClasses::register_all(module);
}

// Uses the same list, so the stubs name the same classes as the module.
void describe_portfolio(StubWriter& writer) { PortfolioClasses::describe_all(writer); }

}  // namespace vaskor::py
