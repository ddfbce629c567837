// Structured log events: a target (the emitting component), a level, a message and
// key/value fields. No sink is installed by default and the maximum level is Off, so
// events cost one relaxed atomic load. Tests install a capturing sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vaskor::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);

struct Field {
  std::string key;
  std::string value;
};

struct Event {
  std::string target;
  Level level;
  std::string message;
  std::vector<Field> fields;
};

using Sink = std::function<void(const Event&)>;

// Installs `sink` with the most verbose level it wants; an empty sink or Level::Off
// switches logging off again.
void set_sink(Sink sink, Level max_level);

// True when an event at `level` would reach the sink.
bool enabled(Level level) noexcept;

// Sends an event to the sink, if one is installed and `level` passes.
void emit(std::string_view target, Level level, std::string message, std::vector<Field> fields = {});

}  // namespace vaskor::log

// Builds the message only when the level is enabled.
#define VASKOR_LOG(level, target, ...)                                      \
  do {                                                                      \
    if (::vaskor::log::enabled(level)) ::vaskor::log::emit((target), (level), __VA_ARGS__); \
  } while (0)
