// Settings every Hyperliquid client is built from. Each user keeps its own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vaskor::hyperliquid {

// Default public endpoints; constructors take them as settings so tests can use local
// servers.
inline constexpr const char* kMainnetHost = "api.hyperliquid.xyz";
inline constexpr const char* kTestnetHost = "api.hyperliquid-testnet.xyz";

struct HyperliquidAdapterConfig {
  std::string ws_url;
  std::string rest_url;  // no trailing "/"; "/info" and "/exchange" are appended
  std::optional<std::uint32_t> max_reconnect_attempts;  // unset: no limit
  std::uint64_t reconnect_initial_delay_ms = 1000;
  std::uint64_t reconnect_max_delay_ms = 30000;
  double reconnect_backoff_multiplier = 2.0;
  bool testnet = false;

  // The settings every client of the system uses: "wss://{host}/ws" and "https://{host}".
  static HyperliquidAdapterConfig for_network(bool testnet);
  // The same reconnect settings with explicit endpoints.
  static HyperliquidAdapterConfig with_endpoints(std::string ws_url, std::string rest_url, bool testnet);
};

}  // namespace vaskor::hyperliquid
