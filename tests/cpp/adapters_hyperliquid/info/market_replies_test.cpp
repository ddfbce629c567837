/*
 * Checks how candle and order book replies are decoded from JSON into wire records, with prices
 * and sizes kept as the texts that were sent. Records may come as objects, matched by key, or as
 * arrays, matched by position, and both forms may be mixed in one list. A failing element fails
 * the entire reply, and the error message names the cause. The failure tables pass each result
 * through reason(), which leaves out the position so that only the cause is compared.
 */
#include "adapters_hyperliquid/info/market_replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vaskor::hyperliquid {
namespace {

template <class T>
std::string reason(const Decoded<T>& decoded) {
  // A successful read also yields a text, so a body that should have failed shows up as a plain
  // mismatch.
  if (decoded) return "<read>";
  const std::string& message = decoded.error().message;
  // The last " at line " is the cut, since a message can quote text from the reply before it. If
  // there is none, rfind gives npos and the message stays whole.
  return message.substr(0, message.rfind(" at line "));
}

// "T" differs from "t" only in case and holds another time, and "c" comes before "h" and "l", so
// matching by loose name or by order would fill the wrong fields.
constexpr const char* kCandle =
    R"({"t":1700000000000,"T":1700000059999,"s":"BTC","i":"1m","o":"37000.5","c":"37010","h":"37020.25",)"
    R"("l":"36990","v":"12.5","n":42,"tt":1})";

TEST(CandleSnapshotReply, ReadsCandlesAndSkipsOtherKeys) {
  auto candles = wire::decode_candles(std::string("[") + kCandle + R"(,[1,"1","2","0.5","1.5","10",7]])");
  ASSERT_TRUE(candles) << candles.error().message;
  ASSERT_EQ(candles->size(), 2u);
  const wire::HyperliquidCandle& first = (*candles)[0];
  EXPECT_EQ(first.t, 1700000000000u);
  EXPECT_EQ(first.o, "37000.5");
  EXPECT_EQ(first.h, "37020.25");
  EXPECT_EQ(first.l, "36990");
  EXPECT_EQ(first.c, "37010");
  EXPECT_EQ(first.v, "12.5");
  EXPECT_EQ(first.n, 42u);
  // The array form goes by position in the order t, o, h, l, c, v, n, unlike the key order of
  // kCandle.
  const wire::HyperliquidCandle& second = (*candles)[1];
  EXPECT_EQ(second.t, 1u);
  EXPECT_EQ(second.o, "1");
  EXPECT_EQ(second.h, "2");
  EXPECT_EQ(second.l, "0.5");
  EXPECT_EQ(second.c, "1.5");
  EXPECT_EQ(second.v, "10");
  EXPECT_EQ(second.n, 7u);

  auto none = wire::decode_candles("[]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(CandleSnapshotReply, OneBadCandleFailsTheReply) {
  const struct {
    std::string candle;
    std::string failure;
  } cases[] = {
      {R"({"t":"1","o":"1","h":"1","l":"1","c":"1","v":"1","n":1})", "invalid type: string \"1\", expected u64"},
      {R"({"t":1,"o":1.5,"h":"1","l":"1","c":"1","v":"1","n":1})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"t":1,"o":"1","h":"1","l":"1","c":"1","v":"1"})", "missing field `n`"},
      {R"({"T":1,"o":"1","h":"1","l":"1","c":"1","v":"1","n":1})", "missing field `t`"},
      {R"({"t":-1,"o":"1","h":"1","l":"1","c":"1","v":"1","n":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"t":1,"t":1,"o":"1","h":"1","l":"1","c":"1","v":"1","n":1})", "duplicate field `t`"},
      {R"([1,"1","2","0.5","1.5","10"])", "invalid length 6, expected struct HyperliquidCandle with 7 elements"},
      {R"(null)", "invalid type: null, expected struct HyperliquidCandle"},
  };
  for (const auto& c : cases) {
    // A good candle comes first, so a decoder that returned what it had read so far would give
    // "<read>" here.
    EXPECT_EQ(reason(wire::decode_candles(std::string("[") + kCandle + "," + c.candle + "]")), c.failure) << c.candle;
  }
  EXPECT_EQ(reason(wire::decode_candles(kCandle)), "invalid type: map, expected a sequence");
}

TEST(L2BookReply, ReadsAnyNumberOfSides) {
  auto book = wire::decode_l2_book(
      R"({"coin":"BTC","time":1700000000123,"levels":[[{"px":"100.0","sz":"1.5","n":3},["99.5","2",0]],)"
      R"([{"px":"100.2","sz":"0.1","n":4294967295}]]})");
  ASSERT_TRUE(book) << book.error().message;
  EXPECT_EQ(book->coin, "BTC");
  EXPECT_EQ(book->time, 1700000000123u);
  ASSERT_EQ(book->levels.size(), 2u);
  ASSERT_EQ(book->levels[0].size(), 2u);
  EXPECT_EQ(book->levels[0][0].px, "100.0");
  EXPECT_EQ(book->levels[0][0].sz, "1.5");
  EXPECT_EQ(book->levels[0][0].n, 3u);
  EXPECT_EQ(book->levels[0][1].px, "99.5");
  EXPECT_EQ(book->levels[0][1].n, 0u);
  EXPECT_EQ(book->levels[1][0].n, 4294967295u);

  // The decoder doesn't insist on two sides; it keeps as many lists as came. The first pair is
  // spelled out because the bare braces after it take their type from it.
  for (const auto& [levels, sides] : {std::pair{"[]", 0u}, {"[[],[]]", 2u}, {"[[],[],[]]", 3u}}) {
    auto read = wire::decode_l2_book(std::string(R"({"coin":"ETH","time":0,"levels":)") + levels + "}");
    ASSERT_TRUE(read) << levels;
    EXPECT_EQ(read->levels.size(), sides);
  }
  auto array_form = wire::decode_l2_book(R"(["ETH",5,[[["1","2",3]]]])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->levels.at(0).at(0).n, 3u);
}

TEST(L2BookReply, MalformedBooksFail) {
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {R"({"coin":"BTC","levels":[]})", "missing field `time`"},
      {R"({"coin":"BTC","time":null,"levels":[]})", "invalid type: null, expected u64"},
      {R"({"coin":"BTC","time":1,"levels":[[{"px":"1","sz":"1","n":4294967296}]]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"coin":"BTC","time":1,"levels":[[{"px":"1","sz":"1","n":-1}]]})", "invalid value: integer `-1`, expected u32"},
      {R"({"coin":"BTC","time":1,"levels":[[{"px":1,"sz":"1","n":1}]]})", "invalid type: integer `1`, expected a string"},
      {R"({"coin":"BTC","time":1,"levels":[[["1.5","2"]]]})", "invalid length 2, expected struct PriceLevel with 3 elements"},
      {R"({"coin":"BTC","time":1,"levels":[{}]})", "invalid type: map, expected a sequence"},
      {R"({"coin":"BTC","time":1,"levels":null})", "invalid type: null, expected a sequence"},
      {"null", "invalid type: null, expected struct L2BookData"},
  };
  // A number of the right kind but out of range is an "invalid value", as 4294967296 is for u32; a
  // wrong kind of value is an "invalid type".
  for (const auto& c : cases) EXPECT_EQ(reason(wire::decode_l2_book(c.body)), c.failure) << c.body;
}

TEST(L2BookReply, NullIsNoBookForTheInformationClient) {
  for (const char* body : {"null", " \n null \t"}) {
    auto book = wire::decode_optional_l2_book(body);
    ASSERT_TRUE(book) << body;
    // Two layers are checked: the decoding succeeded, and the optional inside it is empty. The
    // plain decode_l2_book rejects the same null.
    EXPECT_FALSE(book->has_value());
  }
  auto book = wire::decode_optional_l2_book(R"({"coin":"BTC","time":1,"levels":[]})");
  ASSERT_TRUE(book);
  ASSERT_TRUE(book->has_value());
  EXPECT_EQ((*book)->coin, "BTC");
  // Anything other than a lone null must be a full book, so an empty object is an error and not an
  // absent book.
  EXPECT_EQ(reason(wire::decode_optional_l2_book("{}")), "missing field `coin`");
  EXPECT_EQ(reason(wire::decode_optional_l2_book("null null")), "trailing characters");
}

}  // namespace
}  // namespace vaskor::hyperliquid
