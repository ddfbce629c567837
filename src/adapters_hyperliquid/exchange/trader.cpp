/*
 * Runs each exchange operation by handing with_client a lambda that calls the free function of the
 * same name on the shared client. The state queries take the same path through the const overload.
 * The mutex is not recursive, so code running inside with_client must not call another locking
 * method of the same trader.
 */
#include "adapters_hyperliquid/exchange/trader.hpp"

#include "adapters_hyperliquid/exchange/exchange_assets.hpp"
#include "adapters_hyperliquid/exchange/exchange_cancels.hpp"
#include "adapters_hyperliquid/exchange/exchange_orders.hpp"

namespace vaskor::hyperliquid {
namespace {

// Takes the client instead of locking, because both callers already hold the lock. The address is
// returned by value, so it stays valid after the lock is released.
std::string address_of(const ExchangeClient& client) {
  const ActionSigner* signer = client.signer();
  return signer ? signer->address() : std::string("unknown");
}

}  // namespace

std::expected<HyperliquidTrader, HyperliquidError> HyperliquidTrader::create(HyperliquidAdapterConfig config, std::string_view private_key,
                                                       std::shared_ptr<const WallClock> clock) {
  // Read before the config is moved into the client. The trader's own copy lets the network flag
  // be read without the lock.
  const bool testnet = config.testnet;
  auto client = ExchangeClient::with_private_key(ExchangeClient(std::move(config), std::move(clock)), private_key);
  if (!client) return std::unexpected(std::move(client.error()));
  // A mutex cannot be moved, so it sits on the heap with the client and the trader moves by
  // pointer. A moved-from trader has no shared state left, and its locking methods must not be
  // called.
  return HyperliquidTrader(std::make_unique<Shared>(std::move(*client)), testnet);
}

ExchangeResult<void> HyperliquidTrader::load_asset_metadata() {
  // The qualified name is needed: unqualified, it would find this member function instead of the
  // free one.
  return with_client([](ExchangeClient& client) { return hyperliquid::load_asset_metadata(client); });
}

ExchangeResult<OrderResult> HyperliquidTrader::place_limit_order(std::string_view coin, bool is_buy, double size, double price,
                                                      bool post_only, bool reduce_only) {
  // Capturing by reference is enough, since with_client runs the lambda before it returns and the
  // arguments outlive it.
  return with_client([&](ExchangeClient& client) {
    return hyperliquid::place_limit_order(client, coin, is_buy, size, price, post_only, reduce_only);
  });
}

ExchangeResult<OrderResult> HyperliquidTrader::place_market_order(std::string_view coin, bool is_buy, double size,
                                                       std::uint32_t slippage_bps) {
  return with_client([&](ExchangeClient& client) {
    return hyperliquid::place_market_order(client, coin, is_buy, size, slippage_bps);
  });
}

ExchangeResult<CancelOrderResponse> HyperliquidTrader::cancel_order(std::string_view coin, std::uint64_t oid) {
  return with_client([&](ExchangeClient& client) { return hyperliquid::cancel_order(client, coin, oid); });
}

ExchangeResult<CancelOrderResponse> HyperliquidTrader::cancel_order_by_cloid(std::string_view coin, std::string_view cloid) {
  return with_client([&](ExchangeClient& client) { return hyperliquid::cancel_order_by_cloid(client, coin, cloid); });
}

ExchangeResult<std::vector<ExchangeOpenOrder>> HyperliquidTrader::get_open_orders() {
  return with_client([](ExchangeClient& client) { return hyperliquid::get_open_orders(client); });
}

ExchangeResult<std::vector<ExchangeFill>> HyperliquidTrader::get_user_fills(std::uint64_t limit) {
  return with_client([&](ExchangeClient& client) { return hyperliquid::get_user_fills(client, limit); });
}

std::string HyperliquidTrader::address() const {
  return with_client([](const ExchangeClient& client) { return address_of(client); });
}

std::uint32_t HyperliquidTrader::open_order_count() const {
  return with_client([](const ExchangeClient& client) { return client.order_tracker().open_order_count(); });
}

std::uint32_t HyperliquidTrader::max_open_orders() const {
  return with_client([](const ExchangeClient& client) { return client.order_tracker().max_open_orders(); });
}

bool HyperliquidTrader::can_place_order() const {
  // Both values are read under one lock, but the answer is a snapshot: another thread may place an
  // order before the caller acts on it. At 999 tracked orders it is true, at 1000 false.
  return with_client([](const ExchangeClient& client) {
    return client.order_tracker().open_order_count() < client.order_tracker().max_open_orders();
  });
}

std::string HyperliquidTrader::text_form() const {
  std::string address = "locked";
  {
    // try_lock may also fail while the mutex is free, so "locked" does not prove that an operation
    // is running. The inner scope releases the lock before the text is built.
    std::unique_lock lock(shared_->mutex, std::try_to_lock);
    if (lock.owns_lock()) address = address_of(shared_->client);
  }
  std::string out = "HyperliquidTrader(address='";
  out += address;
  out += "', testnet=";
  out += testnet_ ? "true" : "false";
  out += ')';
  return out;
}

}  // namespace vaskor::hyperliquid
