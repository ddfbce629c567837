/*
 * Feeds literal JSON frames to HyperliquidWsMessage::parse and checks either the decoded variant
 * alternative with its fields or the exact error text. The success tests show which layouts count
 * as the same message: keys in either order, arrays with the fields by position, and extra keys
 * that are skipped. The two failure tables are split by whether the text ends in a line and
 * column, which separates errors found around the channel tag and the JSON itself from errors
 * found inside an already identified payload. Error texts are compared whole, so rewording one in
 * the parser breaks a row here.
 */
#include "adapters_hyperliquid/websocket/ws_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vaskor::hyperliquid {
namespace {

// Turns a successful parse into the marker "<read>", so a row that wrongly parses shows up as a
// plain text mismatch and error() is not touched on a result that holds a value.
std::string failure(std::string_view text) {
  auto message = HyperliquidWsMessage::parse(text);
  return message ? "<read>" : message.error().message;
}

// Returns a reference into `message`, which must therefore outlive it. Callers assert that parsing
// succeeded first; std::get throws if the message holds another alternative.
const wire::L2BookData& book_of(const Decoded<HyperliquidWsMessage>& message) {
  return std::get<HyperliquidWsMessage::L2Book>(message->value).data;
}

// One payload spliced into five of the six forms below, so that they can share one set of
// expectations. The positional form spells out the same values by hand.
constexpr const char* kBook =
    R"({"coin":"BTC","time":1700000000123,"levels":[[{"px":"100.0","sz":"1.5","n":3}],[{"px":"100.2","sz":"0.5","n":1}]]})";

TEST(HyperliquidWsMessage, BookMessagesReadAlikeInEveryForm) {
  // In order: tag before data; data before tag, so the payload cannot be interpreted until the
  // channel is known; unknown keys around both; an array with the tag at index 0; a payload given
  // by position, where one level is an array and the other an object with reordered keys and an
  // unknown `q`; and whitespace on both sides of the frame.
  const std::string forms[] = {
      std::string(R"({"channel":"l2Book","data":)") + kBook + "}",
      std::string(R"({"data":)") + kBook + R"(,"channel":"l2Book"})",
      std::string(R"({"x":[1,{"y":null}],"data":)") + kBook + R"(,"channel":"l2Book","z":"w"})",
      std::string(R"(["l2Book",)") + kBook + "]",
      R"({"channel":"l2Book","data":["BTC",1700000000123,[[["100.0","1.5",3]],[{"n":1,"sz":"0.5","px":"100.2","q":0}]]]})",
      std::string(" \r\n\t{\"channel\":\"l2Book\",\"data\":") + kBook + "} \n",
  };
  for (const auto& text : forms) {
    auto message = HyperliquidWsMessage::parse(text);
    ASSERT_TRUE(message) << text << ": " << message.error().message;
    ASSERT_TRUE(std::holds_alternative<HyperliquidWsMessage::L2Book>(message->value)) << text;
    const wire::L2BookData& book = book_of(message);
    EXPECT_EQ(book.coin, "BTC");
    EXPECT_EQ(book.time, 1700000000123u);
    // The sizes are asserted, not just expected, because the indexing that follows would run past
    // the end of a shorter vector.
    ASSERT_EQ(book.levels.size(), 2u);
    ASSERT_EQ(book.levels[0].size(), 1u);
    EXPECT_EQ(book.levels[0][0].px, "100.0");
    EXPECT_EQ(book.levels[0][0].sz, "1.5");
    EXPECT_EQ(book.levels[0][0].n, 3u);
    EXPECT_EQ(book.levels[1][0].px, "100.2");
    EXPECT_EQ(book.levels[1][0].n, 1u);
  }
  // Zero is a valid time and `levels` may be empty: parsing does not insist on two sides.
  auto empty = HyperliquidWsMessage::parse(R"({"channel":"l2Book","data":{"coin":"ETH","time":0,"levels":[]}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(book_of(empty).levels.empty());
}

TEST(HyperliquidWsMessage, OtherChannelsRead) {
  // A repeated key in a map is not an error and the last one wins: BTC is given as "1" and then
  // "3", so the table has 2 entries and BTC reads "3". A repeated struct field, by contrast, is
  // refused as a duplicate in the failure tables.
  auto mids = HyperliquidWsMessage::parse(R"({"channel":"allMids","data":{"mids":{"BTC":"1","ETH":"2","BTC":"3"}}})");
  ASSERT_TRUE(mids) << mids.error().message;
  const auto& table = std::get<HyperliquidWsMessage::AllMids>(mids->value).data.mids;
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("BTC"), "3");
  EXPECT_EQ(table.at("ETH"), "2");

  // The two raw literals join into one text. The first trade is an object with an extra `hash`
  // that is skipped; the second is an array in the order coin, side, px, sz, time, tid, so its
  // last element 8 becomes the tid.
  auto trades = HyperliquidWsMessage::parse(
      R"({"channel":"trades","data":[{"coin":"BTC","side":"B","px":"1.5","sz":"2","time":5,"tid":6,"hash":"0x"},)"
      R"(["ETH","A","3","4",7,8]]})");
  ASSERT_TRUE(trades) << trades.error().message;
  const auto& list = std::get<HyperliquidWsMessage::Trades>(trades->value).data;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].coin, "BTC");
  EXPECT_EQ(list[0].side, "B");
  EXPECT_EQ(list[0].px, "1.5");
  EXPECT_EQ(list[0].sz, "2");
  EXPECT_EQ(list[0].time, 5u);
  EXPECT_EQ(list[0].tid, 6u);
  EXPECT_EQ(list[1].tid, 8u);
}

TEST(HyperliquidWsMessage, UserMessagesAreTaggedByNameOrPosition) {
  const std::string fill = R"({"coin":"BTC","px":"1","sz":"2","side":"B","time":3,"oid":4,"tid":5,"fee":"0.1"})";
  const std::string order =
      R"({"coin":"BTC","side":"A","limit_px":"1.5","sz":"2","oid":4,"timestamp":5,"order_type":"Limit"})";
  // `alternative` is the expected index in the UserData variant: 0 fill, 1 order, 2 notification.
  // The same numbers work as the `type` tag in the JSON, so reordering the variant would change
  // what numeric tags mean. The outer `channel` tag takes names only, as the next test shows.
  const struct {
    std::string data;
    std::size_t alternative;
  } cases[] = {
      {R"({"type":"fill","data":)" + fill + "}", 0},
      {R"({"data":)" + fill + R"(,"type":0})", 0},
      {R"({"type":"order","data":)" + order + "}", 1},
      {R"({"type":1,"data":)" + order + "}", 1},
      {R"(["order",)" + order + "]", 1},
      {R"({"type":"notification","data":{"notification":"hi"}})", 2},
      {R"([2,["hi"]])", 2},
  };
  for (const auto& c : cases) {
    auto message = HyperliquidWsMessage::parse(R"({"channel":"user","data":)" + c.data + "}");
    ASSERT_TRUE(message) << c.data << ": " << message.error().message;
    const UserData& user = std::get<HyperliquidWsMessage::User>(message->value).data;
    // Stops on a wrong index, because the std::get calls below would otherwise throw.
    ASSERT_EQ(user.value.index(), c.alternative) << c.data;
    if (c.alternative == 0) {
      EXPECT_EQ(std::get<UserData::Fill>(user.value).data.fee, "0.1");
    } else if (c.alternative == 1) {
      const OrderData& o = std::get<UserData::Order>(user.value).data;
      EXPECT_EQ(o.limit_px, "1.5");
      EXPECT_EQ(o.order_type, "Limit");
      EXPECT_EQ(o.timestamp, 5u);
    } else {
      EXPECT_EQ(std::get<UserData::Notification>(user.value).data.notification, "hi");
    }
  }
}

// Columns count from 1 and point at the start of the offending token. In {"channel":"candle" the
// brace, the quoted key and the colon fill columns 1 to 11, so the bad value is at 12. A missing
// field is reported at the closing bracket (column 11 for {"data":{}}), a repeated one at its
// second key, and a cut-off text one past its last character: 20 characters give column 21.
TEST(HyperliquidWsMessage, OuterFailuresCarryTheirPosition) {
  // The last row pins the nesting limit. The text before the brackets is 28 characters long, so
  // the 127th bracket stands at column 155; with the outer object it would be level 128, which is
  // refused. The next test uses 126 brackets, which stays within the limit and fails only on the
  // payload's type.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"channel":"candle","data":{}})",
       "unknown variant `candle`, expected one of `allMids`, `l2Book`, `trades`, `user` at line 1 column 12"},
      {R"({"channel":"L2Book","data":{}})",
       "unknown variant `L2Book`, expected one of `allMids`, `l2Book`, `trades`, `user` at line 1 column 12"},
      {R"({"channel":1,"data":{}})", "invalid type: integer `1`, expected variant identifier at line 1 column 12"},
      {R"({"channel":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"channel":-1e999})", "invalid type: floating point `-inf`, expected variant identifier at line 1 column 12"},
      {R"({"data":{}})", "missing field `channel` at line 1 column 11"},
      {"[]", "missing field `channel` at line 1 column 2"},
      {R"([1,{}])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {"{\"channel\":\"l2Book\",\n\"channel\":\"l2Book\"}", "duplicate field `channel` at line 2 column 1"},
      {R"("l2Book")", "invalid type: string \"l2Book\", expected internally tagged enum HyperliquidWsMessage at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {R"({"channel":"allMids","data":{"mids":{}}} x)", "trailing characters at line 1 column 42"},
      {R"({"channel":"allMids","data":{"mids":{}}}{})", "trailing characters at line 1 column 41"},
      {R"({"channel":"allMids")", "EOF while parsing an object at line 1 column 21"},
      {"{\"channel\":\"allMids\",\"data\":" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 155"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

// Lengths in these messages leave out the tag: ["allMids"] has length 0, and two elements after
// the tag give length 2. The payload is decoded before surplus elements are counted, so a bad
// `mids` followed by an extra element reports the type error and not the length. Too few elements
// name the struct, too many name the sequence.
TEST(HyperliquidWsMessage, PayloadFailuresCarryNoPosition) {
  // Numbers are not converted: 1.0 is refused for a u64 although it is whole, and 1e309 is
  // reported as `inf` because it exceeds a double. A wrong sign or size is an invalid value, not
  // an invalid type: 4294967296 is one more than a u32 holds. A misspelt key such as `limitPx` is
  // skipped as unknown, so the error names the missing `limit_px`.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"(["allMids"])", "invalid length 0, expected struct variant HyperliquidWsMessage::AllMids with 1 element"},
      {R"(["l2Book"])", "invalid length 0, expected struct variant HyperliquidWsMessage::L2Book with 1 element"},
      {R"(["allMids",{"mids":{}},{}])", "invalid length 2, expected 1 element in sequence"},
      {R"(["allMids",{"mids":5},{}])", "invalid type: integer `5`, expected a map"},
      {"{\"channel\":\"allMids\",\"data\":" + std::string(126, '[') + std::string(126, ']') + "}",
       "invalid type: sequence, expected a map"},
      {R"({"channel":"allMids"})", "missing field `data`"},
      {R"({"channel":"allMids","data":{"mids":{}},"data":{"mids":{}}})", "duplicate field `data`"},
      {R"({"channel":"allMids","data":{"mids":{"BTC":1}}})", "invalid type: integer `1`, expected a string"},
      {R"({"channel":"allMids","data":[{},1]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"channel":"allMids","data":[]})", "invalid length 0, expected struct AllMidsData with 1 element"},
      {R"({"channel":"trades","data":{}})", "invalid type: map, expected a sequence"},
      {R"({"channel":"trades","data":[{"coin":"BTC","side":"B","px":"1","sz":"1","time":1}]})", "missing field `tid`"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":1,"levels":[[{"px":1.5,"sz":"1","n":1}]]}})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":1.0,"levels":[]}})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":1e309,"levels":[]}})",
       "invalid type: floating point `inf`, expected u64"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":-1,"levels":[]}})", "invalid value: integer `-1`, expected u64"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":"1","levels":[]}})", "invalid type: string \"1\", expected u64"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":1,"levels":[[{"px":"1","sz":"1","n":4294967296}]]}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"channel":"l2Book","data":{"coin":null,"time":1,"levels":[]}})", "invalid type: null, expected a string"},
      {R"({"channel":"l2Book","data":{"coin":"BTC","coin":"BTC","time":1,"levels":[]}})", "duplicate field `coin`"},
      {R"({"channel":"l2Book","data":["BTC",1]})", "invalid length 2, expected struct L2BookData with 3 elements"},
      {R"({"channel":"l2Book","data":["BTC",1,[],4]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"channel":"l2Book","data":"BTC"})", "invalid type: string \"BTC\", expected struct L2BookData"},
      {R"({"channel":"user","data":{"type":3,"data":{}}})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"channel":"user","data":{"type":-1}})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"channel":"user","data":{"type":1.0}})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"channel":"user","data":{"type":true}})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"channel":"user","data":{"type":"Fill"}})",
       "unknown variant `Fill`, expected one of `fill`, `order`, `notification`"},
      {R"({"channel":"user","data":{"data":{}}})", "missing field `type`"},
      {R"({"channel":"user","data":{"type":0,"type":0}})", "duplicate field `type`"},
      {R"({"channel":"user","data":[]})", "missing field `type`"},
      {R"({"channel":"user","data":["notification"]})",
       "invalid length 0, expected struct variant UserData::Notification with 1 element"},
      {R"({"channel":"user","data":"fill"})", "invalid type: string \"fill\", expected internally tagged enum UserData"},
      {R"({"channel":"user","data":{"type":"order","data":{"coin":"BTC","side":"A","limitPx":"1","sz":"1","oid":1,)"
       R"("timestamp":1,"order_type":"Limit"}}})",
       "missing field `limit_px`"},
      {R"({"channel":"user","data":{"type":"notification","data":{"notification":"a","notification":"b"}}})",
       "duplicate field `notification`"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed input tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace vaskor::hyperliquid
