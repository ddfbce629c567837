/*
 * Fetches the perpetual metadata and hands its names, in universe order, to the client, whose map
 * takes each name's position as its asset index.
 */
#include "adapters_hyperliquid/exchange/exchange_assets.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/info/info_client.hpp"
#include "adapters_hyperliquid/log_targets.hpp"
#include "core_types/log.hpp"

namespace vaskor::hyperliquid {

ExchangeResult<void> load_asset_metadata(ExchangeClient& client) {
  auto meta = HyperliquidInfoClient(client.config()).fetch_meta(std::nullopt);
  if (!meta) return std::unexpected(std::move(meta.error()));
  std::vector<std::string> names;
  names.reserve(meta->universe.size());
  for (wire::HyperliquidAssetInfo& asset : meta->universe) names.push_back(std::move(asset.name));
  client.replace_asset_indices(names);
  // Counts distinct names, read back from the map: a universe of A, B, A logs 2, not 3.
  VASKOR_LOG(log::Level::Info, log_targets::kExecution,
             "Loaded " + std::to_string(client.asset_indices().size()) + " asset indices");
  return {};
}

}  // namespace vaskor::hyperliquid
