/*
 * Tests the state kept around the exchange calls: the open orders and their count, the nonce
 * source, the signer and the map from coin name to asset index. The client exposes its tracker and
 * shares the tracker's nonce source, so a nonce taken from one is seen through the other. A signer
 * is installed by passing the client through with_private_key(), which gives back the client or an
 * error. A manual clock holds time still where nonces are checked.
 */
#include "adapters_hyperliquid/exchange/exchange_client.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters_hyperliquid/exchange/order_tracker.hpp"
#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {
namespace {

const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// The clock counts nanoseconds and the nonces milliseconds: 1,700,000,000,000 ms times 1,000,000
// is 1.7e18, which still fits a signed 64-bit integer.
constexpr std::int64_t kStartNs = 1'700'000'000'000 * std::int64_t{1'000'000};

// These orders share the cloid "c", so the tracker tests tell entries apart by the id passed to
// add_open_order(), not by the request.
PlaceOrderRequest order_of(const std::string& coin, double price) {
  PlaceOrderRequest request;
  request.coin = coin;
  request.cloid = "c";
  request.price = price;
  request.size = 1.0;
  return request;
}

class OrderTrackerTest : public ::testing::Test {
 protected:
  // Declared before tracker because members are initialized in declaration order and the tracker's
  // initializer reads clock.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStartNs);
  OrderTracker tracker{HyperliquidAdapterConfig::for_network(false), clock};
};

TEST_F(OrderTrackerTest, StartsEmptyWithTheFixedLimit) {
  EXPECT_EQ(tracker.open_order_count(), 0u);
  EXPECT_EQ(tracker.max_open_orders(), 1000u);
  EXPECT_TRUE(tracker.open_orders().empty());
  // The last nonce starts at the clock's milliseconds, before a nonce has been handed out.
  EXPECT_EQ(tracker.nonces().last_nonce(), 1'700'000'000'000u);
}

TEST_F(OrderTrackerTest, RepeatedIdKeepsTheLaterRequestAndCountsOnce) {
  tracker.add_open_order("a", order_of("BTC", 1.0), 1);
  // Adding under a known id overwrites the request and the order id but must not raise the count,
  // or the single removal below would leave it at 1.
  tracker.add_open_order("a", order_of("ETH", 2.0), 2);
  ASSERT_EQ(tracker.open_orders().size(), 1u);
  EXPECT_EQ(tracker.open_orders().at("a").request.coin, "ETH");
  EXPECT_EQ(tracker.open_orders().at("a").order_id, 2u);
  EXPECT_EQ(tracker.open_order_count(), 1u);
  EXPECT_TRUE(tracker.remove_open_order("a"));
  EXPECT_EQ(tracker.open_order_count(), 0u);
}

TEST_F(OrderTrackerTest, OnlyTrackedOrdersCountDown) {
  tracker.add_open_order("a", order_of("BTC", 1.0), 11);
  tracker.add_open_order("b", order_of("BTC", 1.0), 12);
  tracker.add_open_order("c", order_of("BTC", 1.0), 13);
  // A removal that finds nothing returns false and leaves the count alone, so the count stays
  // equal to the number of entries.
  EXPECT_FALSE(tracker.remove_open_order("zzz"));
  EXPECT_FALSE(tracker.remove_open_order("A"));  // ids are compared exactly
  EXPECT_FALSE(tracker.remove_open_order_by_id(14));
  EXPECT_EQ(tracker.open_order_count(), 3u);

  // Order id 12 was added under "b", so this removes the entry for both kinds of lookup.
  EXPECT_TRUE(tracker.remove_open_order_by_id(12));
  EXPECT_FALSE(tracker.remove_open_order("b"));  // already gone, by either id
  EXPECT_TRUE(tracker.remove_open_order("a"));
  EXPECT_FALSE(tracker.remove_open_order_by_id(11));
  EXPECT_EQ(tracker.open_order_count(), 1u);
  EXPECT_EQ(tracker.open_orders().count("c"), 1u);
  EXPECT_TRUE(tracker.remove_open_order("c"));
  EXPECT_FALSE(tracker.remove_open_order("c"));
  EXPECT_EQ(tracker.open_order_count(), 0u);
}

TEST_F(OrderTrackerTest, CountReachesTheLimit) {
  // The ids "0" to "999" are distinct, so 1000 adds make 1000 entries.
  for (int i = 0; i < 1000; ++i) tracker.add_open_order(std::to_string(i), order_of("BTC", 1.0), i);
  EXPECT_EQ(tracker.open_order_count(), tracker.max_open_orders());
  EXPECT_EQ(tracker.open_orders().size(), 1000u);
}

TEST(ExchangeClient, NewClientHasNoSignerAndEmptyState) {
  auto clock = std::make_shared<ManualClock>(kStartNs);
  ExchangeClient client(HyperliquidAdapterConfig::for_network(true), clock);
  // The signer is null until a key is installed, so code that uses it has to check first.
  EXPECT_EQ(client.signer(), nullptr);
  EXPECT_TRUE(client.asset_indices().empty());
  EXPECT_EQ(client.order_tracker().open_order_count(), 0u);
  EXPECT_EQ(client.config().rest_url, "https://api.hyperliquid-testnet.xyz");
  EXPECT_EQ(client.order_tracker().config().rest_url, client.config().rest_url);
  // The client's nonce source is the tracker's.
  EXPECT_EQ(client.nonces().next_nonce(), 1'700'000'000'001u);
  // The clock still stands at the start value, so the nonce went one past the last instead of
  // repeating that millisecond.
  EXPECT_EQ(client.order_tracker().nonces().last_nonce(), 1'700'000'000'001u);
}

TEST(ExchangeClient, InstallsAndReplacesTheSigner) {
  auto client = ExchangeClient::with_private_key(ExchangeClient(HyperliquidAdapterConfig::for_network(false)), kKey);
  ASSERT_TRUE(client.has_value());
  ASSERT_NE(client->signer(), nullptr);
  EXPECT_EQ(client->signer()->address(), "0x630dcd2966c4336691125448bbb25b4ff412a49c");

  // Gives the client some state, so the count at the end shows that replacing the signer keeps the
  // tracker.
  client->order_tracker().add_open_order("x", order_of("BTC", 1.0), 1);
  // The client is moved into the call and comes back inside the result, so the test goes on with
  // replaced.
  auto replaced = ExchangeClient::with_private_key(std::move(*client), "0x" + std::string(64, 'f'));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(replaced->signer()->address(), "0x630dcd2966c4336691125448bbb25b4ff412a49c");
  EXPECT_EQ(replaced->order_tracker().open_order_count(), 1u);  // the rest of the state stays
}

TEST(ExchangeClient, BadKeyGivesTheSignerError) {
  // An empty key text fails with the same message that ActionSigner::from_private_key() gives.
  auto client = ExchangeClient::with_private_key(ExchangeClient(HyperliquidAdapterConfig::for_network(false)), "");
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().to_string(), "Invalid private key: Private key must be 32 bytes");
}

TEST(ExchangeClient, AssetIndicesFollowTheUniverseOrder) {
  ExchangeClient client(HyperliquidAdapterConfig::for_network(false));
  EXPECT_FALSE(client.asset_index("BTC").has_value());

  // The index is the position in the list, repeats included: BTC goes from 0 to 3, three entries
  // remain, and ETH keeps 1.
  const std::vector<std::string> universe = {"BTC", "ETH", "SOL", "BTC"};
  client.replace_asset_indices(universe);
  EXPECT_EQ(client.asset_indices().size(), 3u);
  EXPECT_EQ(client.asset_index("BTC"), 3u);  // a repeated name keeps its later position
  EXPECT_EQ(client.asset_index("ETH"), 1u);
  EXPECT_FALSE(client.asset_index("btc").has_value());  // exact comparison

  // The new list replaces the whole map: ETH moves from 1 to 0, and the unlisted SOL is gone
  // instead of keeping a stale 2.
  const std::vector<std::string> next = {"ETH"};
  client.replace_asset_indices(next);
  EXPECT_EQ(client.asset_index("ETH"), 0u);
  EXPECT_FALSE(client.asset_index("SOL").has_value());
}

}  // namespace
}  // namespace vaskor::hyperliquid
