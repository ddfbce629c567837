// Execution-algorithm parameters and market conditions, with their two enumerations.
#include "domain/enums.hpp"
#include "domain/execution_params.hpp"
#include "pybridge/binding/class_list.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {

using namespace vaskor::domain;

// Exposes to Python the settings of four execution algorithms, a snapshot of market conditions and
// two enumerations. Each record is a plain domain struct: its data members are bound as
// attributes, and calculations such as a slice size or a spread are bound straight to the struct's
// own member functions, with no wrapper in between. The records are writable, so scripts can
// adjust them after construction. ExecutionClasses gathers the seven classes, and both
// registration and stub writing go through that list, which keeps the module and its stub in step.
template <>
struct PyClass<ExecutionState> {
  static constexpr const char* name = "ExecutionState";
  static constexpr std::array variants{
      variant(ExecutionState::Pending, "Pending"), variant(ExecutionState::Active, "Active"),
      variant(ExecutionState::Paused, "Paused"), variant(ExecutionState::Completed, "Completed"),
      variant(ExecutionState::Cancelled, "Cancelled"), variant(ExecutionState::Failed, "Failed")};
};

// A mode added to the C++ enumeration needs an entry here before Python has a name for it.
template <>
struct PyClass<AdaptiveMode> {
  static constexpr const char* name = "AdaptiveMode";
  static constexpr std::array variants{
      variant(AdaptiveMode::Passive, "Passive"), variant(AdaptiveMode::Neutral, "Neutral"),
      variant(AdaptiveMode::Aggressive, "Aggressive"), variant(AdaptiveMode::Opportunistic, "Opportunistic")};
};

template <>
struct PyClass<TwapParams> {
  static constexpr const char* name = "TwapParams";
  static constexpr bool writable = true;
  using P = TwapParams;
  static constexpr auto fields =
      std::tuple{field<&P::instrument_id>("instrument_id"),   field<&P::side>("side"),
                 field<&P::total_quantity>("total_quantity"), field<&P::duration_secs>("duration_secs"),
                 field<&P::num_slices>("num_slices"),         field<&P::randomize_timing>("randomize_timing"),
                 field<&P::limit_price>("limit_price")};
  // The count of 4 reaches from instrument_id to duration_secs and stops before num_slices. Check
  // it again whenever a field is added or moved.
  static constexpr auto init = init_all_fields(4);
  // Bound directly because neither method needs its result translated into a Failure first.
  static constexpr auto methods = std::tuple{method<&P::slice_quantity>("slice_quantity"),
                                             method<&P::slice_interval_secs>("slice_interval_secs")};
};

template <>
struct PyClass<VwapParams> {
  static constexpr const char* name = "VwapParams";
  static constexpr bool writable = true;
  using P = VwapParams;
  static constexpr auto fields =
      std::tuple{field<&P::instrument_id>("instrument_id"),   field<&P::side>("side"),
                 field<&P::total_quantity>("total_quantity"), field<&P::participation_rate>("participation_rate"),
                 field<&P::min_slice>("min_slice"),           field<&P::max_slice>("max_slice"),
                 field<&P::limit_price>("limit_price")};
  // Here the count ends at total_quantity, so the participation rate, both slice bounds and the
  // limit price lie beyond it.
  static constexpr auto init = init_all_fields(3);
};

template <>
struct PyClass<IcebergParams> {
  static constexpr const char* name = "IcebergParams";
  static constexpr bool writable = true;
  using P = IcebergParams;
  // limit_price stands before variance_pct, while the other three parameter classes put it last.
  // The count of 5 below takes it in, so moving it to the end to match them would change which
  // fields the count covers.
  static constexpr auto fields =
      std::tuple{field<&P::instrument_id>("instrument_id"),     field<&P::side>("side"),
                 field<&P::total_quantity>("total_quantity"),   field<&P::display_quantity>("display_quantity"),
                 field<&P::limit_price>("limit_price"),         field<&P::variance_pct>("variance_pct")};
  static constexpr auto init = init_all_fields(5);
};

template <>
struct PyClass<AdaptiveParams> {
  static constexpr const char* name = "AdaptiveParams";
  static constexpr bool writable = true;
  using P = AdaptiveParams;
  static constexpr auto fields =
      std::tuple{field<&P::instrument_id>("instrument_id"),   field<&P::side>("side"),
                 field<&P::total_quantity>("total_quantity"), field<&P::urgency>("urgency"),
                 field<&P::risk_aversion>("risk_aversion"),   field<&P::max_duration_secs>("max_duration_secs"),
                 field<&P::limit_price>("limit_price")};
  // As for VwapParams, the count covers the instrument, side and quantity, and leaves out urgency
  // and what follows.
  static constexpr auto init = init_all_fields(3);
};

template <>
struct PyClass<MarketConditions> {
  static constexpr const char* name = "MarketConditions";
  static constexpr bool writable = true;
  using M = MarketConditions;
  static constexpr auto fields =
      std::tuple{field<&M::bid>("bid"),           field<&M::ask>("ask"),
                 field<&M::bid_size>("bid_size"), field<&M::ask_size>("ask_size"),
                 field<&M::recent_volume>("recent_volume"), field<&M::volatility>("volatility")};
  // Six is the whole field list: no field of this class lies beyond the count.
  static constexpr auto init = init_all_fields(6);
  static constexpr auto methods =
      std::tuple{method<&M::mid_price>("mid_price"), method<&M::spread_bps>("spread_bps"),
                 method<&M::book_imbalance>("book_imbalance")};
};

using ExecutionClasses = ClassList<
    TwapParams, VwapParams, IcebergParams, ExecutionState, AdaptiveMode, AdaptiveParams, MarketConditions>;

// Returns false if registering the classes failed, which the caller has to pass on.
bool register_execution(PyObject* module) {
  return ExecutionClasses::register_all(module);
}

void describe_execution(StubWriter& writer) { ExecutionClasses::describe_all(writer); }

}  // namespace vaskor::py
