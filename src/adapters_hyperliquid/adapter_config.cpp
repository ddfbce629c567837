/*
 * Builds the adapter's settings, either from a network choice, which picks the host and derives
 * both addresses from it, or from two addresses given directly. The first way goes through the
 * second, so the fields are filled in one place.
 */
#include "adapters_hyperliquid/adapter_config.hpp"

#include <utility>
#ifdef VASKOR_TEST_ENDPOINTS
#include <cstdlib>
#endif

namespace vaskor::hyperliquid {

HyperliquidAdapterConfig HyperliquidAdapterConfig::for_network(bool testnet) {
  const std::string host = testnet ? kTestnetHost : kMainnetHost;
  auto config = with_endpoints("wss://" + host + "/ws", "https://" + host, testnet);
#ifdef VASKOR_TEST_ENDPOINTS
  // Test and benchmark builds only; release builds do not contain this.
  if (const char* rest = std::getenv("VASKOR_HL_REST_URL"); rest && *rest) config.rest_url = rest;
  // An unset or empty variable keeps the derived address, and each address can be replaced without
  // the other.
  if (const char* ws = std::getenv("VASKOR_HL_WS_URL"); ws && *ws) config.ws_url = ws;
#endif
  return config;
}

// Stores both addresses as given, without checking their form.
HyperliquidAdapterConfig HyperliquidAdapterConfig::with_endpoints(std::string ws_url, std::string rest_url,
                                                                  bool testnet) {
  HyperliquidAdapterConfig config;
  config.ws_url = std::move(ws_url);
  config.rest_url = std::move(rest_url);
  config.testnet = testnet;
  return config;
}

}  // namespace vaskor::hyperliquid
