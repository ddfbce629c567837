/*
 * Checks StrategyContext as a record that queries read and requests add to: lookups and totals go
 * through its order and position maps, while cancels and subscriptions are appended to lists.
 * Orders are keyed by order id and positions by the text form of their instrument, so the tests
 * must fill the maps with those keys. Small helpers build instruments, orders and positions with
 * just the fields needed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "domain/strategy_context.hpp"

namespace vaskor::domain {
namespace {

InstrumentId id(std::string symbol, Venue venue = Venue::Hyperliquid) {
  return InstrumentId{venue, std::move(symbol), InstrumentType::Perp};
}

Order order(std::string order_id, InstrumentId instrument, OrderState state) {
  Order o;
  o.order_id = std::move(order_id);
  o.instrument_id = std::move(instrument);
  o.state = state;
  return o;
}

Position position(InstrumentId instrument, PositionSide side, double realized, double unrealized) {
  Position p;
  p.instrument_id = std::move(instrument);
  p.side = side;
  p.realized_pnl = realized;
  p.unrealized_pnl = unrealized;
  return p;
}

TEST(StrategyContext, CancelAllMatchesTextFormAndWorkingState) {
  StrategyContext ctx;
  ctx.orders["a"] = order("a", id("BTC"), OrderState::Submitted);
  ctx.orders["b"] = order("b", id("BTC"), OrderState::PartiallyFilled);
  ctx.orders["c"] = order("c", id("BTC"), OrderState::Filled);
  ctx.orders["d"] = order("d", id("BTC", Venue::Lighter), OrderState::Accepted);
  ctx.orders["e"] = order("e", id("ETH"), OrderState::Accepted);
  // Orders a and b match. c is already Filled, d is on another venue and e has another symbol.
  ctx.cancel_all_orders(id("BTC"));
  std::vector<std::string> cancelled = ctx.cancel_order_ids;
  // Sorting keeps the check independent of the order in which the map is walked.
  std::sort(cancelled.begin(), cancelled.end());
  EXPECT_EQ(cancelled, (std::vector<std::string>{"a", "b"}));
  // Cancelling notes the ids and leaves the orders themselves in the map.
  EXPECT_EQ(ctx.orders.size(), 5u);
  // a is already on the list and is added again, so the list grows from 2 to 3.
  ctx.cancel_order("a");
  EXPECT_EQ(ctx.cancel_order_ids.size(), 3u);
}

TEST(StrategyContext, QueriesOverTheMaps) {
  StrategyContext ctx;
  ctx.positions[id("BTC").to_string()] = position(id("BTC"), PositionSide::Long, 5.0, 1.5);
  // A Flat position stays in the map: get_position finds it and the totals include it, 5 + 2 = 7
  // and 1.5 - 0.5 = 1, but has_position and open_positions pass it over.
  ctx.positions[id("ETH").to_string()] = position(id("ETH"), PositionSide::Flat, 2.0, -0.5);
  ctx.orders["x"] = order("x", id("BTC"), OrderState::Accepted);
  // An order in PendingCancel no longer counts as active but can still be fetched by its id.
  ctx.orders["y"] = order("y", id("BTC"), OrderState::PendingCancel);

  EXPECT_TRUE(ctx.has_position(id("BTC")));
  EXPECT_FALSE(ctx.has_position(id("ETH")));
  EXPECT_TRUE(ctx.get_position(id("ETH")).has_value());
  EXPECT_FALSE(ctx.get_position(id("SOL")).has_value());
  EXPECT_EQ(ctx.open_positions().size(), 1u);
  EXPECT_EQ(ctx.total_realized_pnl(), 7.0);
  EXPECT_EQ(ctx.total_unrealized_pnl(), 1.0);
  ASSERT_EQ(ctx.active_orders().size(), 1u);
  EXPECT_EQ(ctx.active_orders()[0].order_id, "x");
  EXPECT_EQ(ctx.get_order("y")->state, OrderState::PendingCancel);
}

TEST(StrategyContext, SubscriptionsRecordKindAndDepth) {
  StrategyContext ctx;
  ctx.subscribe_trades(id("BTC"));
  ctx.subscribe_quotes(id("BTC"));
  ctx.subscribe_book(id("BTC"), 10);
  // A depth of 0 is stored as a value, unlike the quotes subscription, which has no depth at all.
  // The second book request is kept beside the first rather than replacing it.
  ctx.subscribe_book(id("BTC"), 0);
  ASSERT_EQ(ctx.subscriptions.size(), 4u);
  EXPECT_EQ(ctx.subscriptions[0].subscription_type, SubscriptionType::Trades);
  EXPECT_FALSE(ctx.subscriptions[1].depth.has_value());
  EXPECT_EQ(ctx.subscriptions[2].subscription_type, SubscriptionType::OrderBook);
  EXPECT_EQ(ctx.subscriptions[3].depth, 0u);
}

}  // namespace
}  // namespace vaskor::domain
