// The engine's lifecycle state and the settings an engine core is made from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaskor::engine {

// The core itself enters only Idle, Starting, Running and Stopped.
enum class EngineState : std::uint8_t { Idle, Starting, Running, Stopping, Stopped, Paused };

// Bare variant name: "Idle", "Running", ...
std::string_view state_name(EngineState state);

// The defaults are those of the Python EngineConfig constructor.
struct EngineSettings {
  std::string instance_id = "vaskor-1";
  std::uint64_t max_events_per_tick = 1000;
  bool enable_event_log = true;
  bool simulated_mode = false;
  double initial_capital = 100000.0;
  std::uint64_t max_open_positions = 10;
  double max_leverage = 10.0;
};

}  // namespace vaskor::engine
