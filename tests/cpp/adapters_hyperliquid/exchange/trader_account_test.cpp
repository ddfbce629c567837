// Open orders, fills and asset-index loading through the trader, and its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "adapters_hyperliquid/exchange/trader_records.hpp"
#include "trader_fixture.hpp"

namespace vaskor::hyperliquid::test {
namespace {

// Replies are put together by appending: GCC 12 warns falsely about "[" + string chains.
std::string open_row(const std::string& side, const std::string& limit_px, const std::string& sz, int oid) {
  // Coin, timestamp and original size are fixed, so a test varies just what it checks. The texts
  // go in without JSON escaping and must therefore hold no quotes or backslashes; price and size
  // may still be text that is not a number.
  std::string row = R"({"coin":"BTC","side":")";
  row += side;
  row += R"(","limitPx":")";
  row += limit_px;
  row += R"(","sz":")";
  row += sz;
  row += R"(","oid":)";
  row += std::to_string(oid);
  row += R"(,"timestamp":1700000000123,"origSz":"9"})";
  return row;
}

// The defaults describe a buy of 0.5 at 50000, which is where the notional of 25000 in the fills
// test comes from. The trade id is the order id plus 1000, so the two differ within a row and a
// mix-up of the fields would show.
std::string fill_row(int oid, const std::string& px = "50000", const std::string& side = "B") {
  std::string row = R"({"coin":"ETH","px":")";
  row += px;
  row += R"(","sz":"0.5","side":")";
  row += side;
  row += R"(","time":1700000000456,"oid":)";
  row += std::to_string(oid);
  row += R"(,"tid":)";
  row += std::to_string(oid + 1000);
  row += R"(,"fee":"1.25","crossed":true})";
  return row;
}

std::string array_of(const std::vector<std::string>& rows) {
  std::string body = "[";
  for (const std::string& row : rows) {
    // The opening bracket alone has length 1, so the first row gets no comma and later ones do:
    // rows a and b give [a,b]. With no rows the result is [], a valid empty reply.
    if (body.size() > 1) body += ',';
    body += row;
  }
  body += ']';
  return body;
}

// Order ids run from 0 to count - 1 in reply order, so a row's id is also its position. The limit
// test relies on this to tell which rows were kept.
std::string fills_reply(int count) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back(fill_row(i));
  return array_of(rows);
}

using AccountTraderTest = TraderTest;

TEST_F(AccountTraderTest, OpenOrdersAreReadForTheSignersAddress) {
  // One ordinary row, one whose price and size are not numbers, and one with a lowercase side and
  // an exponent in the price. None of them may fail the reply as a whole.
  server.enqueue({200, array_of({open_row("B", "50000", "0.5", 1), open_row("A", "abc", "abc", 2),
                                 open_row("b", "1e-5", "1", 3)})});
  auto orders = trader.get_open_orders();
  ASSERT_TRUE(orders.has_value()) << orders.error().to_string();
  EXPECT_EQ(server.requests()[0].path, "/info");
  // The user in the query is the address derived from the signing key; the caller does not pass
  // one.
  EXPECT_EQ(server.requests()[0].body, R"({"type":"openOrders","user":")" + kAddress + R"("})");
  ASSERT_EQ(orders->size(), 3u);
  const ExchangeOpenOrder& first = (*orders)[0];
  EXPECT_EQ(first.coin, "BTC");
  EXPECT_EQ(first.order_id, 1u);
  EXPECT_EQ(first.side, TradeSide::Buy);
  EXPECT_EQ(first.size, 0.5);
  EXPECT_EQ(first.price, 50000.0);
  EXPECT_EQ(first.timestamp_ms, 1700000000123u);
  EXPECT_EQ(first.state, ExchangeOrderState::Open);
  EXPECT_FALSE(first.cloid.has_value());
  EXPECT_EQ((*orders)[1].side, TradeSide::Sell);
  // Price and size treat unreadable text differently: the price stays empty, while the size has no
  // empty state here and becomes 0.
  EXPECT_FALSE((*orders)[1].price.has_value());
  EXPECT_EQ((*orders)[1].size, 0.0);
  EXPECT_EQ((*orders)[2].side, TradeSide::Sell);  // only "B" is a buy

  const OpenOrder open = OpenOrder::from_exchange((*orders)[0]);
  EXPECT_EQ(open.status, "open");
  EXPECT_EQ(open.side, "buy");
  EXPECT_EQ(open.text_form(), "OpenOrder(coin='BTC', oid=1, side='buy', sz=0.500000, price=Some(50000.0))");
  EXPECT_EQ(OpenOrder::from_exchange((*orders)[1]).text_form(),
            "OpenOrder(coin='BTC', oid=2, side='sell', sz=0.000000, price=None)");
  // The size is printed with six decimals, but the price in its shortest form, so 1e-5 keeps its
  // exponent.
  EXPECT_EQ(OpenOrder::from_exchange((*orders)[2]).text_form(),
            "OpenOrder(coin='BTC', oid=3, side='sell', sz=1.000000, price=Some(1e-5))");
  // The list held three open orders, yet the count stays 0: reading it does not start tracking
  // orders that this trader had not recorded.
  EXPECT_EQ(trader.open_order_count(), 0u);
  EXPECT_EQ(last_nonce(), kStartMs);  // queries draw no nonce
}

TEST_F(AccountTraderTest, OpenOrdersListBringsTheCountInLine) {
  // At the limit with orders that have since filled: the exchange lists two of them open.
  trader.with_client([](ExchangeClient& client) {
    // The same number serves as client id and exchange order id, so the entry with exchange id 7
    // can be looked up below under the key "7". A thousand entries reach the default limit
    // exactly.
    for (int i = 0; i < 1000; ++i) client.order_tracker().add_open_order(std::to_string(i), PlaceOrderRequest{}, i);
  });
  ASSERT_FALSE(trader.can_place_order());
  // Tracked orders that are missing from the list are dropped, and listed orders that are not
  // tracked are ignored. What remains is the overlap of the two sets, here 5 and 7.
  server.enqueue({200, array_of({open_row("B", "1", "1", 7), open_row("B", "1", "1", 5000), open_row("A", "1", "1", 5)})});
  // Replies are served in the order they are queued, one per request, so these three belong to the
  // next three calls. The object {} is valid JSON but not a list, which makes it a decoding
  // failure.
  server.enqueue({500, "busy"});
  server.enqueue({200, "{}"});
  server.enqueue({200, "[]"});

  ASSERT_TRUE(trader.get_open_orders().has_value());
  EXPECT_EQ(trader.open_order_count(), 2u);  // 7 and 5; 5000 was never tracked here
  EXPECT_TRUE(trader.can_place_order());
  trader.with_client([](const ExchangeClient& client) {
    EXPECT_TRUE(client.order_tracker().open_orders().contains("7"));
    EXPECT_TRUE(client.order_tracker().open_orders().contains("5"));
  });
  // A failed or undecodable list changes nothing.
  EXPECT_FALSE(trader.get_open_orders().has_value());
  EXPECT_FALSE(trader.get_open_orders().has_value());
  EXPECT_EQ(trader.open_order_count(), 2u);
  // An empty list is a successful answer, unlike the two before it, and means that nothing is open
  // any more, so both remaining entries go.
  ASSERT_TRUE(trader.get_open_orders().has_value());
  EXPECT_EQ(trader.open_order_count(), 0u);
}

// The limit is applied to the decoded rows and is not part of the request, whose body names just
// the type and the user. A limit above the number of rows returns them all.
TEST_F(AccountTraderTest, FillsKeepTheFirstLimitRows) {
  server.enqueue({200, fills_reply(120)});
  server.enqueue({200, fills_reply(120)});
  server.enqueue({200, fills_reply(3)});
  server.enqueue({200, "[]"});
  auto fifty = trader.get_user_fills(50);
  ASSERT_TRUE(fifty.has_value()) << fifty.error().to_string();
  ASSERT_EQ(fifty->size(), 50u);
  EXPECT_EQ(fifty->front().order_id, 0u);
  EXPECT_EQ(fifty->back().order_id, 49u);
  EXPECT_EQ(trader.get_user_fills(500)->size(), 120u);
  // A limit of 0 does not skip the request: it uses up the reply with three rows, as the count of
  // four requests below confirms.
  EXPECT_TRUE(trader.get_user_fills(0)->empty());
  EXPECT_TRUE(trader.get_user_fills(50)->empty());
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.requests()[0].body, R"({"type":"userFills","user":")" + kAddress + R"("})");

  const ExchangeFill& fill = fifty->front();
  EXPECT_EQ(fill.coin, "ETH");
  EXPECT_EQ(fill.side, TradeSide::Buy);
  EXPECT_EQ(fill.price, 50000.0);
  EXPECT_EQ(fill.size, 0.5);
  EXPECT_EQ(fill.fee, 1.25);
  EXPECT_EQ(fill.timestamp_ms, 1700000000456u);
  const FillRecord record = FillRecord::from_exchange(fill);
  EXPECT_EQ(record.text_form(), "FillRecord(coin='ETH', side='buy', sz=0.500000, px=50000.0000, fee=1.2500)");
  // Price times size: 50000 * 0.5 = 25000.
  EXPECT_EQ(record.notional(), 25000.0);
}

TEST_F(AccountTraderTest, UnparseableFillTextsBecomeZero) {
  // Only the price is unreadable; the size is still 0.5, so the notional is 0 because of the price
  // alone.
  server.enqueue({200, array_of({fill_row(1, "abc", "A")})});
  auto fills = trader.get_user_fills(50);
  ASSERT_TRUE(fills.has_value());
  const FillRecord record = FillRecord::from_exchange((*fills)[0]);
  EXPECT_EQ(record.price, 0.0);
  EXPECT_EQ(record.notional(), 0.0);
  EXPECT_EQ(record.side, "sell");
}

TEST_F(AccountTraderTest, QueryFailures) {
  // A complete fill row except for the trade id, which shows that the field is required.
  const std::string no_tid = R"({"coin":"ETH","px":"1","sz":"1","side":"B","time":1,"oid":1,"fee":"0"})";
  // The flag picks the query, and the limit matters to the fills query alone. The row that names
  // its order id twice checks that a repeated key is refused rather than settled by taking the
  // first or last value.
  const struct {
    testing::MockReply reply;
    bool fills;
    std::uint64_t limit;
    std::string error;
  } cases[] = {
      {{200, R"({"error":"bad user"})"}, false, 0, "Invalid response: error decoding response body"},
      {{200, R"({"error":"bad user"})"}, true, 50, "Invalid response: error decoding response body"},
      // A bad row fails the whole reply, also beyond the limit and with a limit of 0.
      {{200, array_of({fill_row(1), no_tid})}, true, 1, "Invalid response: error decoding response body"},
      {{200, array_of({no_tid})}, true, 0, "Invalid response: error decoding response body"},
      {{200, R"([{"coin":"BTC","side":"B","limitPx":"1","sz":"1","oid":1,"oid":2,"timestamp":1}])"}, false, 0,
       "Invalid response: error decoding response body"},
      {{429, "slow", "Too Many Requests"}, false, 0, "Request error: HTTP 429 Too Many Requests: slow"},
      {{500, "down", "Internal Server Error"}, true, 50, "Request error: HTTP 500 Internal Server Error: down"},
  };
  // Both queries report a 429 as a request error with the status and body, whereas placing an
  // order turns the same status into a rate limit error.
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    const std::string error = c.fills ? trader.get_user_fills(c.limit).error().to_string()
                                      : trader.get_open_orders().error().to_string();
    EXPECT_EQ(error, c.error) << c.reply.body;
  }
}

TEST_F(AccountTraderTest, AssetIndicesComeFromTheMetaReply) {
  // An asset's index is its position in the universe list, counted from 0. BTC stands at positions
  // 0 and 3, and the later one wins, so the map ends with three names and BTC at 3.
  server.enqueue({200, R"({"universe":[{"name":"BTC","szDecimals":5},{"name":"ETH","szDecimals":4},)"
                       R"({"name":"SOL","szDecimals":2},{"name":"BTC","szDecimals":5}]})"});
  ASSERT_TRUE(trader.load_asset_metadata().has_value());
  EXPECT_EQ(server.requests()[0].path, "/info");
  EXPECT_EQ(server.requests()[0].body, R"({"type":"meta"})");
  trader.with_client([](const ExchangeClient& client) {
    EXPECT_EQ(client.asset_indices().size(), 3u);
    EXPECT_EQ(client.asset_index("BTC"), 3u);
    EXPECT_EQ(client.asset_index("SOL"), 2u);
  });
  // The number logged is the size of the map, not the four rows of the reply.
  EXPECT_EQ(messages(), std::vector<std::string>{"Loaded 3 asset indices"});

  // A failed reload keeps the map; a good one replaces it whole.
  server.enqueue({500, "nope", "Internal Server Error"});
  // Here the universe is a string instead of a list, so decoding fails although the HTTP status is
  // 200.
  server.enqueue({200, R"({"universe":"x"})"});
  EXPECT_EQ(trader.load_asset_metadata().error().to_string(), "Request error: HTTP 500 Internal Server Error: nope");
  EXPECT_EQ(trader.load_asset_metadata().error().to_string(), "Invalid response: error decoding response body");
  trader.with_client([](const ExchangeClient& client) { EXPECT_EQ(client.asset_index("SOL"), 2u); });
  // An empty universe is still a good reply, so it clears the map instead of leaving the old
  // indices in place.
  server.enqueue({200, R"({"universe":[]})"});
  ASSERT_TRUE(trader.load_asset_metadata().has_value());
  trader.with_client([](const ExchangeClient& client) { EXPECT_TRUE(client.asset_indices().empty()); });
  EXPECT_EQ(messages().back(), "Loaded 0 asset indices");

  // Nothing is expected to listen at this address, so there is no HTTP status to report and the
  // error names the URL instead.
  HyperliquidTrader offline = trader_at("http://127.0.0.1:1", clock);
  EXPECT_EQ(offline.load_asset_metadata().error().to_string(),
            "Request error: error sending request for url (http://127.0.0.1:1/info)");
}

TEST_F(AccountTraderTest, TextFormOnlyTriesTheLock) {
  EXPECT_EQ(trader.address(), kAddress);
  EXPECT_EQ(trader.text_form(), "HyperliquidTrader(address='" + kAddress + "', testnet=false)");

  // The first promise tells the test that the other thread is inside the callback and holds the
  // lock; the second keeps it there. Without the first, the text form could be read before the
  // lock was taken and would show the address.
  std::promise<void> holding, release;
  std::thread holder([&] {
    trader.with_client([&](ExchangeClient&) {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  // The text form does not wait for the lock: while another thread holds it, a placeholder stands
  // in for the address. The network is still shown.
  EXPECT_EQ(trader.text_form(), "HyperliquidTrader(address='locked', testnet=false)");
  // Operations wait for the lock instead.
  auto count = std::async(std::launch::async, [&] { return trader.open_order_count(); });
  // A timeout is the expected result here, as the count cannot be read while the callback is
  // running.
  EXPECT_EQ(count.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // This has to come before the join and the get below. Both wait for the callback to end, and it
  // ends when this value is set.
  release.set_value();
  holder.join();
  EXPECT_EQ(count.get(), 0u);
  EXPECT_EQ(trader.text_form(), "HyperliquidTrader(address='" + kAddress + "', testnet=false)");
}

TEST(TraderCreation, KeyAndNetwork) {
  // The key is accepted with a 0x prefix as well as without one, which is how the fixture passes
  // it, and both give the same address.
  auto testnet = HyperliquidTrader::create(HyperliquidAdapterConfig::for_network(true), "0x" + kKey);
  ASSERT_TRUE(testnet.has_value());
  EXPECT_TRUE(testnet->is_testnet());
  EXPECT_EQ(testnet->address(), kAddress);
  EXPECT_EQ(testnet->max_open_orders(), 1000u);
  EXPECT_TRUE(testnet->can_place_order());
  EXPECT_EQ(testnet->text_form(), "HyperliquidTrader(address='" + kAddress + "', testnet=true)");
  testnet->with_client([](const ExchangeClient& client) {
    EXPECT_EQ(client.config().rest_url, "https://api.hyperliquid-testnet.xyz");
    EXPECT_TRUE(client.asset_indices().empty());
  });

  // The cases also fix the order of the checks: "abc" is far too short, but its odd number of
  // digits is reported first. Only a lowercase 0x is taken as a prefix, so in "0X" the X counts as
  // a bad digit. Positions count from 0, which puts the first z after 62 good digits at 62.
  const struct {
    std::string key;
    std::string error;
  } bad[] = {
      {"", "Invalid private key: Private key must be 32 bytes"},
      {"0x", "Invalid private key: Private key must be 32 bytes"},
      {"abc", "Invalid private key: Odd number of digits"},
      {"0X" + kKey, "Invalid private key: Invalid character 'X' at position 1"},
      {kKey.substr(0, 62) + "zz", "Invalid private key: Invalid character 'z' at position 62"},
  };
  for (const auto& c : bad) {
    auto made = HyperliquidTrader::create(HyperliquidAdapterConfig::for_network(false), c.key);
    ASSERT_FALSE(made.has_value()) << c.key;
    EXPECT_EQ(made.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid::test
