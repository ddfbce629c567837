/*
 * Drives a LiveNode through connecting, trading, orders, fills and connection errors, and compares
 * the node's own figures with those of the EngineCore inside it. The Node fixture builds the node
 * on two manual clocks, so the recovery time of the circuit breaker can be stepped over without
 * waiting. Tests that submit orders first connect and then start trading, while fills are also
 * taken by a node that has done neither.
 */
#include "core_engine/live_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core_types/clock.hpp"

namespace vaskor::engine {
namespace {

struct Node {
  explicit Node(LiveNodeConfig config = base_config())
      : wall(std::make_shared<ManualClock>(1'700'000'000'000'000'000)),
        monotonic(std::make_shared<ManualClock>(0)),
        node(std::move(config), wall, monotonic) {}

  static LiveNodeConfig base_config() {
    LiveNodeConfig config;
    config.instance_id = "alpha";
    return config;
  }
  // The gtest ASSERT macros need a void function and return from that function alone: a failure
  // here is recorded, but the calling test carries on.
  void trade() {
    ASSERT_TRUE(node.connect().has_value());
    ASSERT_TRUE(node.start_trading().has_value());
  }
  EngineState engine_state() {
    return node.with_engine([](EngineCore& core) { return core.state(); });
  }

  // Declaration order matters: members are initialised in this order, so both clocks exist by the
  // time node is built from them.
  std::shared_ptr<ManualClock> wall;
  std::shared_ptr<ManualClock> monotonic;
  LiveNode node;
};

TEST(LiveNode, EngineCoreFollowsConnectAndDisconnect) {
  Node n;
  EXPECT_EQ(n.engine_state(), EngineState::Idle);
  ASSERT_TRUE(n.node.connect().has_value());
  // Connecting again while connected succeeds as well and leaves the engine Running.
  ASSERT_TRUE(n.node.connect().has_value());
  EXPECT_EQ(n.engine_state(), EngineState::Running);
  ASSERT_TRUE(n.node.start_trading().has_value());
  // Stopping trading does not stop the engine; the disconnect below does.
  n.node.stop_trading();
  EXPECT_EQ(n.engine_state(), EngineState::Running);
  ASSERT_TRUE(n.node.disconnect().has_value());
  EXPECT_EQ(n.node.state(), LiveNodeState::Disconnected);
  EXPECT_EQ(n.engine_state(), EngineState::Stopped);
  const auto settings = n.node.with_engine([](EngineCore& core) { return core.settings(); });
  EXPECT_EQ(settings.instance_id, "alpha");
  EXPECT_FALSE(settings.simulated_mode);
  EXPECT_EQ(settings.max_events_per_tick, 1000u);
}

TEST(LiveNode, AcceptedOrdersAreNumberedAndReportedAsSuccesses) {
  Node n;
  n.trade();
  // An order id is the instance id, an underscore and a counter that starts at 1.
  EXPECT_EQ(n.node.submit_order().value(), "alpha_1");
  EXPECT_EQ(n.node.submit_order().value(), "alpha_2");
  EXPECT_EQ(n.node.total_orders(), 2u);
  // connect reported one success, each order one more.
  EXPECT_EQ(n.node.circuit_breaker().stats().total_successes, 3u);
}

TEST(LiveNode, FillSetsTheEngineFigureToThatFillOnly) {
  Node n;
  n.node.on_fill(-100.0);
  n.node.on_fill(40.0);
  // The node adds fills up, -100 + 40 = -60, while the engine holds the latest fill, 40. The daily
  // reset clears the node's sum but neither the engine's figure nor the fill count.
  EXPECT_EQ(n.node.daily_pnl(), -60.0);
  EXPECT_EQ(n.node.with_engine([](EngineCore& core) { return core.daily_pnl(); }), 40.0);
  n.node.reset_daily_stats();
  EXPECT_EQ(n.node.daily_pnl(), 0.0);
  EXPECT_EQ(n.node.with_engine([](EngineCore& core) { return core.daily_pnl(); }), 40.0);
  EXPECT_EQ(n.node.total_fills(), 2u);
}

TEST(LiveNode, BrokenFiguresNeverSwitchTheDailyLossLimitOff) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The message shows the limit negated: 5000 appears as -5000, 0 as -0 and NaN as -NaN.
  struct Case {
    double fill;
    double max_daily_loss;
    const char* message;
  };
  // An ordered comparison with NaN is false, so a bare test for pnl below the negated limit would
  // let NaN through. An infinite gain must be refused too, even though it is not below any limit.
  for (const Case& c : {Case{nan, 5000.0, "Daily loss limit exceeded: NaN < -5000"},
                        Case{0.0, nan, "Daily loss limit exceeded: 0 < -NaN"},
                        Case{inf, 5000.0, "Daily loss limit exceeded: inf < -5000"},
                        Case{inf, 0.0, "Daily loss limit exceeded: inf < -0"},
                        Case{inf, inf, "Daily loss limit exceeded: inf < -inf"},
                        Case{nan, inf, "Daily loss limit exceeded: NaN < -inf"}}) {
    SCOPED_TRACE(c.message);
    LiveNodeConfig config = Node::base_config();
    config.max_daily_loss = c.max_daily_loss;
    // A new node for each case keeps one broken figure from carrying over into the next.
    Node n(config);
    n.trade();
    n.node.on_fill(c.fill);
    auto refused = n.node.submit_order();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_FALSE(n.node.is_ready());
    // A refused order is not counted.
    EXPECT_EQ(n.node.total_orders(), 0u);
  }
}

TEST(LiveNode, RecoveredBreakerAdmitsThreeTrialsWhicheverCallUsesThem) {
  LiveNodeConfig config = Node::base_config();
  config.circuit_breaker_recovery_ms = 100;
  Node n(config);
  n.trade();
  // Five errors are enough to trip the breaker and put the node in Error.
  for (int i = 0; i < 5; ++i) n.node.on_connection_error("timeout");
  EXPECT_EQ(n.node.state(), LiveNodeState::Error);
  EXPECT_EQ(n.node.connection_errors(), 5u);
  // Recovery is set to 100 ms, so 101 ms on the monotonic clock passes it. The wall clock stays
  // where it was.
  n.monotonic->advance_ms(101);
  EXPECT_EQ(n.node.circuit_state(), CircuitState::HalfOpen);
  ASSERT_TRUE(n.node.connect().has_value());  // trial 1, and a success
  ASSERT_TRUE(n.node.start_trading().has_value());  // trial 2
  EXPECT_TRUE(n.node.circuit_allows_request());  // trial 3
  auto refused = n.node.submit_order();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Circuit breaker is open - orders blocked");
  // The success from connect was the first, so these two bring the count to three.
  n.node.record_success();
  n.node.record_success();  // third success in HalfOpen closes
  EXPECT_EQ(n.node.circuit_state(), CircuitState::Closed);
  // The refused attempt used up no number, so the first accepted order is still alpha_1.
  EXPECT_EQ(n.node.submit_order().value(), "alpha_1");
}

}  // namespace
}  // namespace vaskor::engine
