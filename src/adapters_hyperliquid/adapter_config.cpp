#include "adapters_hyperliquid/adapter_config.hpp"

#include <utility>

namespace vaskor::hyperliquid {

HyperliquidAdapterConfig HyperliquidAdapterConfig::for_network(bool testnet) {
  const std::string host = testnet ? kTestnetHost : kMainnetHost;
  return with_endpoints("wss://" + host + "/ws", "https://" + host, testnet);
}

HyperliquidAdapterConfig HyperliquidAdapterConfig::with_endpoints(std::string ws_url, std::string rest_url,
                                                                  bool testnet) {
  HyperliquidAdapterConfig config;
  config.ws_url = std::move(ws_url);
  config.rest_url = std::move(rest_url);
  config.testnet = testnet;
  return config;
}

}  // namespace vaskor::hyperliquid
