/*
 * Sets up one account's trading state from its settings, adds the signer built from a private key
 * and maps coins to asset indices.
 */
#include "adapters_hyperliquid/exchange/exchange_client.hpp"

#include <utility>

namespace vaskor::hyperliquid {

// tracker_ and http_ read config_, which is declared and so initialised before them; the parameter
// has been moved from by then.
ExchangeClient::ExchangeClient(HyperliquidAdapterConfig config, std::shared_ptr<const WallClock> clock)
    : config_(std::move(config)),
      tracker_(config_, std::move(clock)),
      http_(HttpTimeouts{config_.http_connect_timeout, config_.http_request_timeout}, config_.http_max_reply_bytes) {}

std::expected<ExchangeClient, HyperliquidError> ExchangeClient::with_private_key(ExchangeClient client,
                                                                                 std::string_view key_text) {
  // The settings' testnet flag goes into the signer, so it must be right beforehand.
  auto signer = ActionSigner::from_private_key(key_text, client.config_.testnet);
  if (!signer) return std::unexpected(std::move(signer.error()));
  client.signer_.emplace(std::move(*signer));
  return client;
}

std::optional<std::uint32_t> ExchangeClient::asset_index(std::string_view coin) const {
  const auto it = asset_indices_.find(coin);
  if (it == asset_indices_.end()) return std::nullopt;
  return it->second;
}

void ExchangeClient::replace_asset_indices(std::span<const std::string> universe_names) {
  // Clearing first drops coins that the new list no longer holds.
  asset_indices_.clear();
  for (std::size_t i = 0; i < universe_names.size(); ++i) {
    asset_indices_.insert_or_assign(universe_names[i], static_cast<std::uint32_t>(i));
  }
}

}  // namespace vaskor::hyperliquid
