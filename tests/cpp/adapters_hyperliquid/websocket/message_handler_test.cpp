/*
 * Feeds raw texts and connection events to a MarketDataHandler and checks its two outputs: the
 * parsed messages passed to the callback and the events written to the log. The fixture collects
 * both, so a test calls the handler and then compares received_ and logs_. A text ends here in a
 * callback, in a single warning, or, for a pong, in nothing. Connection events reach the log but
 * not the callback.
 */
#include "adapters_hyperliquid/websocket/message_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace vaskor::hyperliquid {
namespace {

constexpr const char* kTarget = "vaskor_adapters_hyperliquid::websocket";

class MarketDataHandlerTest : public ::testing::Test {
 protected:
  // The callback holds this and writes to received_, which is constructed after handler_, so it
  // must not run before the fixture is complete. The tests call the handler from their bodies
  // only.
  MarketDataHandlerTest()
      : handler_([this](HyperliquidWsMessage message) { received_.push_back(std::move(message)); }) {}

  MarketDataHandler handler_;
  std::vector<HyperliquidWsMessage> received_;
  testing::LogCapture logs_;
};

TEST_F(MarketDataHandlerTest, BookMessageReachesTheCallbackSilently) {
  handler_.on_message(R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[],[]]}})");
  ASSERT_EQ(received_.size(), 1u);
  const auto* book = std::get_if<HyperliquidWsMessage::L2Book>(&received_[0].value);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->data.coin, "BTC");
  EXPECT_EQ(book->data.time, 7u);
  EXPECT_TRUE(logs_.events().empty());
}

// Columns count from 1: in {"channel":"pongs"} the opening quote of the value is character 12, and
// in the last text the second object starts at character 42. That last warning gives the position
// but none of the trailing text.
TEST_F(MarketDataHandlerTest, UnreadableTextsCostOneWarningAndNoCallback) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"channel":"subscriptionResponse","data":{"method":"subscribe"}})",
       "Failed to parse Hyperliquid message: unknown variant `subscriptionResponse`, expected one of `allMids`, "
       "`l2Book`, `trades`, `user` at line 1 column 12"},
      {R"({"channel":"pongs"})",
       "Failed to parse Hyperliquid message: unknown variant `pongs`, expected one of `allMids`, `l2Book`, "
       "`trades`, `user` at line 1 column 12"},
      {"", "Failed to parse Hyperliquid message: EOF while parsing a value at line 1 column 1"},
      {R"({"channel":"allMids","data":{"mids":{}}} {"secret":1})",
       "Failed to parse Hyperliquid message: trailing characters at line 1 column 42"},
  };
  for (const auto& c : cases) {
    // Drops the events of the case before, so that the count of one below belongs to this text.
    logs_.clear();
    handler_.on_message(c.text);
    const std::vector<log::Event> events = logs_.events();
    ASSERT_EQ(events.size(), 1u) << c.text;
    EXPECT_EQ(events[0].target, kTarget);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_TRUE(events[0].fields.empty());
  }
  EXPECT_TRUE(received_.empty());
}

TEST_F(MarketDataHandlerTest, PongAnswersToTheHeartbeatAreDroppedSilently) {
  // The second text has extra spaces, a null data field and the channel last, so a plain
  // comparison with the first text would not recognise it.
  for (const char* text : {R"({"channel":"pong"})", R"( {"data":null, "channel" : "pong"} )"}) {
    handler_.on_message(text);
    EXPECT_TRUE(logs_.events().empty()) << text;
  }
  EXPECT_TRUE(received_.empty());
}

TEST_F(MarketDataHandlerTest, ConnectionEventsAreLogged) {
  handler_.on_connected();
  handler_.on_disconnected();
  handler_.on_error("connection refused");
  handler_.on_error("");
  const std::vector<log::Event> events = logs_.events();
  ASSERT_EQ(events.size(), 4u);
  const struct {
    log::Level level;
    std::string message;
  } expected[] = {
      {log::Level::Info, "Hyperliquid market data connected"},
      {log::Level::Warn, "Hyperliquid market data disconnected"},
      {log::Level::Error, "Hyperliquid market data error: connection refused"},
      {log::Level::Error, "Hyperliquid market data error: "},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].target, kTarget);
    EXPECT_EQ(events[i].level, expected[i].level);
    EXPECT_EQ(events[i].message, expected[i].message);
    EXPECT_TRUE(events[i].fields.empty());
  }
  EXPECT_TRUE(received_.empty());
}

TEST_F(MarketDataHandlerTest, MessagesReachTheCallbackInArrivalOrder) {
  handler_.on_message(R"({"channel":"allMids","data":{"mids":{"BTC":"1"}}})");
  // Costs one log event and leaves the handler usable: the next text, an array instead of an
  // object, still arrives as Trades.
  handler_.on_message("not json");
  handler_.on_message(R"(["trades",[]])");
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<HyperliquidWsMessage::AllMids>(received_[0].value));
  EXPECT_TRUE(std::holds_alternative<HyperliquidWsMessage::Trades>(received_[1].value));
  EXPECT_EQ(logs_.events().size(), 1u);
}

}  // namespace
}  // namespace vaskor::hyperliquid
