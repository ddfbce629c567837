/*
 * Passes events to one process-wide sink, filtered by an atomic level that is checked without the
 * mutex. set_sink changes sink and level under the mutex, while emit copies the sink pointer under
 * it and calls the sink afterwards.
 */
#include "core_types/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace vaskor::log {
namespace {

std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(Level::Off)};
std::mutex g_sink_mutex;
std::shared_ptr<const Sink> g_sink;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

void set_sink(Sink sink, Level max_level) {
  std::lock_guard lock(g_sink_mutex);
  // Without a sink the level is forced to Off, so callers skip building messages nobody receives.
  if (!sink) max_level = Level::Off;
  g_sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  g_max_level.store(static_cast<std::uint8_t>(max_level), std::memory_order_release);
}

bool enabled(Level level) noexcept {
  // An event given Level::Off is refused here, because its 0 would pass the comparison at any
  // maximum.
  return level != Level::Off &&
         static_cast<std::uint8_t>(level) <= g_max_level.load(std::memory_order_relaxed);
}

void emit(std::string_view target, Level level, std::string message, std::vector<Field> fields) {
  if (!enabled(level)) return;
  std::shared_ptr<const Sink> sink;
  {
    // The lock covers only the copy. The sink can then log or call set_sink without deadlock, and
    // a sink replaced meanwhile lives until this call ends.
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  // The sink may have been removed between the level check and the copy.
  if (!sink) return;
  (*sink)(Event{std::string(target), level, std::move(message), std::move(fields)});
}

}  // namespace vaskor::log
