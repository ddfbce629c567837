// One account's trading state towards the exchange: settings, open-order tracker with
// the nonce source, the optional signer, the HTTP client that every trading request goes
// through (so its idle connections are reused) and the coin -> asset-index map.
//
// It has no lock of its own: its owner keeps it behind one mutex and holds that for the
// whole of each operation, so nonce draws, tracker changes and asset-map changes happen
// one operation at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/error.hpp"
#include "adapters_hyperliquid/exchange/action_signer.hpp"
#include "adapters_hyperliquid/exchange/order_tracker.hpp"
#include "adapters_hyperliquid/http/http_client.hpp"
#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {

// Coin names are compared byte for byte; lookups by string_view need no copy.
struct CoinHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view coin) const noexcept { return std::hash<std::string_view>{}(coin); }
};
using AssetIndexMap = std::unordered_map<std::string, std::uint32_t, CoinHash, std::equal_to<>>;

class ExchangeClient {
 public:
  // No signer, empty maps, nonces starting from the clock's current millisecond, and a
  // new HTTP client bounded by the settings' HTTP time-outs.
  explicit ExchangeClient(HyperliquidAdapterConfig config,
                          std::shared_ptr<const WallClock> clock = system_wall_clock());

  ExchangeClient(ExchangeClient&&) noexcept = default;
  ExchangeClient& operator=(ExchangeClient&&) noexcept = default;
  ExchangeClient(const ExchangeClient&) = delete;
  ExchangeClient& operator=(const ExchangeClient&) = delete;

  // Consumes the client: gives it back with a signer built from the key (replacing any
  // earlier one), or InvalidPrivateKey, in which case the client is released.
  static std::expected<ExchangeClient, HyperliquidError> with_private_key(ExchangeClient client,
                                                                          std::string_view key_text);

  const HyperliquidAdapterConfig& config() const { return config_; }
  OrderTracker& order_tracker() { return tracker_; }
  const OrderTracker& order_tracker() const { return tracker_; }
  NonceManager& nonces() { return tracker_.nonces(); }
  // Null until a key is installed.
  const ActionSigner* signer() const { return signer_ ? &*signer_ : nullptr; }
  HttpClient& http() { return http_; }

  std::optional<std::uint32_t> asset_index(std::string_view coin) const;
  const AssetIndexMap& asset_indices() const { return asset_indices_; }
  // Replaces the map with the universe's names in order, each mapped to its 0-based
  // position; a repeated name keeps its later position.
  void replace_asset_indices(std::span<const std::string> universe_names);

 private:
  HyperliquidAdapterConfig config_;
  OrderTracker tracker_;
  std::optional<ActionSigner> signer_;
  HttpClient http_;
  AssetIndexMap asset_indices_;
};

}  // namespace vaskor::hyperliquid
