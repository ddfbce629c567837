// An engine core behind one lock, with the configuration it was made from: the
// operations of the Python Engine class.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core_engine/engine_core.hpp"
#include "core_engine/engine_state.hpp"
#include "core_engine/error.hpp"
#include "core_types/clock.hpp"
#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"

namespace vaskor::engine {

class Engine {
 public:
  explicit Engine(EngineSettings config, std::shared_ptr<const WallClock> wall_clock = system_wall_clock());

  Result<void> start();
  Result<void> stop();
  EngineState state() const;
  Result<std::uint64_t> time_ns() const;
  // Simulated mode only: moves the clock forward to `time_ns`, never back.
  void advance_time(std::uint64_t time_ns);
  // Runs one tick and returns how many commands it produced (they are discarded).
  Result<std::uint64_t> tick();
  Result<void> on_trade(const domain::InstrumentId& instrument, double price, double quantity,
                        domain::OrderSide side, std::uint64_t time_ns);
  Result<void> on_quote(const domain::InstrumentId& instrument, double bid_price, double bid_size, double ask_price,
                        double ask_size, std::uint64_t time_ns);
  // Installs the default dynamic limits with these three bases, equity at the
  // configured initial capital.
  void set_risk_limits(double max_position_notional, double max_daily_loss, double max_leverage);
  void update_daily_pnl(double pnl);
  void update_leverage(double leverage);
  std::uint64_t pending_count() const;
  // The configuration copy; never changes, so no lock is needed.
  const EngineSettings& config() const { return config_; }

  // Runs `fn` on the core under the engine lock.
  template <class Fn>
  decltype(auto) with_core(Fn&& fn) {
    std::lock_guard guard(lock_);
    return fn(core_);
  }

 private:
  const EngineSettings config_;
  mutable std::mutex lock_;
  EngineCore core_;
};

}  // namespace vaskor::engine
