// Loading the coin -> asset-index map from the exchange's perpetual metadata.
#pragma once

#include "adapters_hyperliquid/exchange/exchange_http.hpp"

namespace vaskor::hyperliquid {

class ExchangeClient;

// Runs the meta query (no dex) through a fresh information client with a copy of the
// client's settings and its own HTTP client. On success the map holds each universe
// name at its 0-based position (a repeated name keeps the later one); on failure the
// query's error comes back and the map stays as it was.
ExchangeResult<void> load_asset_metadata(ExchangeClient& client);

}  // namespace vaskor::hyperliquid
