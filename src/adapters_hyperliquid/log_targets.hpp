// The log targets of the adapter, each named once: tests and log filters match them exactly.
#pragma once

namespace vaskor::hyperliquid::log_targets {

inline constexpr const char* kWebsocket = "vaskor_adapters_hyperliquid::websocket";
inline constexpr const char* kExecution = "vaskor_adapters_hyperliquid::execution";

}  // namespace vaskor::hyperliquid::log_targets
