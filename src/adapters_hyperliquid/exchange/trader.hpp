// One account's trading client: its exchange client behind one lock that every
// operation holds from start to end, HTTP round trips included, so one trader's nonce
// draws, open-order bookkeeping and asset-index loads happen one operation at a time.
// Operations run to completion on the calling thread. The text form only tries the lock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/exchange/exchange_account.hpp"
#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/exchange/exchange_http.hpp"
#include "adapters_hyperliquid/exchange/exchange_replies.hpp"
#include "adapters_hyperliquid/exchange/trader_records.hpp"
#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {

class HyperliquidTrader {
 public:
  // An exchange client for `config` with the signer of `private_key` installed, or
  // InvalidPrivateKey. Sends nothing.
  static std::expected<HyperliquidTrader, HyperliquidError> create(HyperliquidAdapterConfig config,
                                                        std::string_view private_key,
                                                        std::shared_ptr<const WallClock> clock = system_wall_clock());

  bool is_testnet() const { return testnet_; }

  ExchangeResult<void> load_asset_metadata();
  ExchangeResult<OrderResult> place_limit_order(std::string_view coin, bool is_buy, double size, double price,
                                                bool post_only, bool reduce_only);
  ExchangeResult<OrderResult> place_market_order(std::string_view coin, bool is_buy, double size,
                                                 std::uint32_t slippage_bps);
  ExchangeResult<CancelOrderResponse> cancel_order(std::string_view coin, std::uint64_t oid);
  ExchangeResult<CancelOrderResponse> cancel_order_by_cloid(std::string_view coin, std::string_view cloid);
  ExchangeResult<std::vector<ExchangeOpenOrder>> get_open_orders();
  ExchangeResult<std::vector<ExchangeFill>> get_user_fills(std::uint64_t limit);

  // The signer's address, or "unknown" without a signer.
  std::string address() const;
  std::uint32_t open_order_count() const;
  std::uint32_t max_open_orders() const;
  bool can_place_order() const;

  // "HyperliquidTrader(address='{}', testnet={})"; the address part is "locked" while
  // another operation holds the lock. Never waits and never shows the key.
  std::string text_form() const;

  // Runs `fn` on the exchange client with the lock held.
  template <class Fn>
  decltype(auto) with_client(Fn&& fn) {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Fn>(fn)(shared_->client);
  }
  template <class Fn>
  decltype(auto) with_client(Fn&& fn) const {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Fn>(fn)(std::as_const(shared_->client));
  }

 private:
  struct Shared {
    explicit Shared(ExchangeClient c) : client(std::move(c)) {}
    std::mutex mutex;
    ExchangeClient client;
  };

  HyperliquidTrader(std::unique_ptr<Shared> shared, bool testnet) : shared_(std::move(shared)), testnet_(testnet) {}

  std::unique_ptr<Shared> shared_;
  bool testnet_;
};

}  // namespace vaskor::hyperliquid
