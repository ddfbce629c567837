// Settings every Hyperliquid client is built from. Each user keeps its own copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "adapters_hyperliquid/http/http_client.hpp"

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

  // Bounds on every network wait and reply. Not visible from Python; tests shorten them.
  std::chrono::milliseconds http_connect_timeout{10'000};  // TCP and TLS
  std::chrono::milliseconds http_request_timeout{60'000};  // a whole request and its reply
  std::size_t http_max_reply_bytes = kDefaultMaxReplyBytes;  // a larger reply body fails the request
  std::chrono::milliseconds ws_connect_timeout{10'000};    // TCP, TLS and the upgrade
  // The exchange drops a connection on which the client stays silent for 60 s: after
  // this much silence the client sends a ping of its own.
  std::chrono::milliseconds ws_heartbeat_interval{50'000};
  // A connection from which nothing at all arrives for this long after a ping is dead.
  std::chrono::milliseconds ws_pong_timeout{10'000};

  // The settings every client of the system uses: "wss://{host}/ws" and "https://{host}".
  // Builds with VASKOR_TEST_ENDPOINTS take the endpoints from VASKOR_HL_REST_URL and
  // VASKOR_HL_WS_URL when those are set, so tests and benchmarks reach local servers.
  static HyperliquidAdapterConfig for_network(bool testnet);
  // The same reconnect settings with explicit endpoints.
  static HyperliquidAdapterConfig with_endpoints(std::string ws_url, std::string rest_url, bool testnet);
};

}  // namespace vaskor::hyperliquid
