// The log targets of the stores, each named once: tests and log filters match them exactly.
#pragma once

namespace vaskor::persistence::log_targets {

// The pool and the event log.
inline constexpr const char* kPersistence = "vaskor_persistence";
inline constexpr const char* kTradeMonitor = "vaskor_persistence::trade_monitor";
inline constexpr const char* kTimescale = "vaskor_persistence::timescale";

}  // namespace vaskor::persistence::log_targets
