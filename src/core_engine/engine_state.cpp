/*
 * Maps a lifecycle state to its bare name; a value outside the enum falls past the switch and
 * reads as "Idle".
 */
#include "core_engine/engine_state.hpp"

namespace vaskor::engine {

std::string_view state_name(EngineState state) {
  switch (state) {
    case EngineState::Idle: return "Idle";
    case EngineState::Starting: return "Starting";
    case EngineState::Running: return "Running";
    case EngineState::Stopping: return "Stopping";
    case EngineState::Stopped: return "Stopped";
    case EngineState::Paused: return "Paused";
  }
  return "Idle";
}

}  // namespace vaskor::engine
