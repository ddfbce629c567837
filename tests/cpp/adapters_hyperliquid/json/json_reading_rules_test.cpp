// The reading rules every reply record shares, shown through the "meta" reply and its
// asset records: syntax and position texts, value kinds, duplicates, nesting.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "adapters_hyperliquid/info/market_meta.hpp"
#include "adapters_hyperliquid/json/json_reader.hpp"
#include "adapters_hyperliquid/json/json_scan.hpp"
#include "adapters_hyperliquid/websocket/ws_message.hpp"

namespace vaskor::hyperliquid {
namespace {

std::string failure(std::string_view body) {
  auto meta = wire::decode_meta(body);
  // Unlike a check of the cause alone, the message is returned with its position, which many of
  // the cases below compare.
  return meta ? "<read>" : meta.error().message;
}

// The innermost pair is empty, so the text has exactly `depth` levels; depth 2 gives "[[]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Lines and columns count from 1, and a text that ends too early is reported one column past its
// last character. Syntax faults win over record faults: in "[1,]" the 1 is no asset record, yet
// the later trailing comma is what gets reported. The last case passes its length, 16, because a
// string built without it would stop at the zero byte and the body would read.
TEST(JsonReadingRules, MalformedTextsNameTheFaultAndItsPosition) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {"{\"universe\":[]} x", "trailing characters at line 1 column 17"},
      {"{\"universe\":[]}{}", "trailing characters at line 1 column 16"},
      {"{\"universe\":[1,]}", "trailing comma at line 1 column 16"},
      {"{\"universe\" []}", "expected `:` at line 1 column 13"},
      {"{universe:[]}", "key must be a string at line 1 column 2"},
      {"{\"universe\":[],}", "trailing comma at line 1 column 16"},
      {"{\"universe\":[]", "EOF while parsing an object at line 1 column 15"},
      {"{\"universe\":tru}", "expected ident at line 1 column 16"},
      {"{\"universe\":[01]}", "invalid number at line 1 column 15"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"x\":\"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"x\":\"\xff\"}", "invalid UTF-8 at line 1 column 7"},
      {std::string("{\"universe\":[]}\0", 16), "trailing characters at line 1 column 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.body), c.message) << c.body;
}

TEST(JsonReadingRules, RecordFailuresPointAtTheirValue) {
  // The position depends on the fault. A repeated field points at the opening quote of its second
  // key, a missing field at the closing brace of its object, and a wrong value at its own first
  // character.
  EXPECT_EQ(failure("{\"universe\":[],\n \"universe\":[]}"), "duplicate field `universe` at line 2 column 2");
  EXPECT_EQ(failure("{\"universe\":[{\"name\":\"BTC\"}]}"), "missing field `szDecimals` at line 1 column 27");
  EXPECT_EQ(failure("{\"universe\":[\n  {\"name\":\"BTC\",\"szDecimals\":\"5\"}]}"),
            "invalid type: string \"5\", expected u32 at line 2 column 30");
}

TEST(JsonReadingRules, WhitespaceAroundTheValueIsAccepted) {
  auto meta = wire::decode_meta(" \t\r\n{\"universe\":[]}\n\t \r");
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_TRUE(meta->universe.empty());
}

TEST(JsonReadingRules, UnsignedFieldsTakeOnlyIntegerLiteralsInRange) {
  // The way a number is written decides its kind. 5.0 and 5e0 are floating point although their
  // value is whole, and 18446744073709551616 is one more than 64 bits can hold, so it counts as
  // floating point too. 4294967296 is still an integer and fails by range instead.
  const struct {
    std::string value;
    std::string message;  // empty: reads
  } cases[] = {
      {"0", ""},
      {"4294967295", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"5.0", "invalid type: floating point `5.0`, expected u32"},
      {"5e0", "invalid type: floating point `5.0`, expected u32"},
      {"1e309", "invalid type: floating point `inf`, expected u32"},
      {"\"5\"", "invalid type: string \"5\", expected u32"},
      {"true", "invalid type: boolean `true`, expected u32"},
      {"null", "invalid type: null, expected u32"},
      {"[5]", "invalid type: sequence, expected u32"},
      {"{}", "invalid type: map, expected u32"},
  };
  for (const auto& c : cases) {
    const std::string body = "{\"universe\":[{\"name\":\"BTC\",\"szDecimals\":" + c.value + "}]}";
    auto meta = wire::decode_meta(body);
    if (c.message.empty()) {
      ASSERT_TRUE(meta) << c.value << ": " << meta.error().message;
      // Turning the field back into text and comparing it with the literal shows that no digit was
      // lost at the upper limit.
      EXPECT_EQ(std::to_string(meta->universe.at(0).sz_decimals), c.value);
    } else {
      ASSERT_FALSE(meta) << c.value;
      EXPECT_EQ(meta.error().message.substr(0, meta.error().message.find(" at line")), c.message);
    }
  }
}

TEST(JsonReadingRules, TextsComeOnlyFromStringsWithEscapesDecoded) {
  auto meta = wire::decode_meta(R"({"universe":[{"name":"A\"\\\/\u00e9\ud83d\ude00\n","szDecimals":1}]})");
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_EQ(meta->universe.at(0).name, "A\"\\/\xc3\xa9\xf0\x9f\x98\x80\n");

  auto embedded_nul = wire::decode_meta(R"({"universe":[{"name":"a\u0000b","szDecimals":1}]})");
  ASSERT_TRUE(embedded_nul);
  // The length 3 is needed: built from the literal alone, the expected string would end before the
  // zero byte and hold just "a".
  EXPECT_EQ(embedded_nul->universe.at(0).name, std::string("a\0b", 3));

  for (const char* value : {"1", "1.5", "true", "null", "[]", "{}"}) {
    const std::string body = std::string(R"({"universe":[{"name":)") + value + R"(,"szDecimals":1}]})";
    EXPECT_NE(failure(body).find("expected a string"), std::string::npos) << value;
  }
}

TEST(JsonReadingRules, UnknownKeysAreSkippedWhateverTheyHold) {
  // "Universe" counts as unknown because keys match by exact case; taken as the field, its 5 would
  // fail or make the real key a duplicate.
  const std::string body = R"({"extra":{"a":[1,{"b":null}],"c":"x"},"Universe":5,"universe":[)"
                           R"({"name":"BTC","zz":[[[]]],"szDecimals":5,"big":123456789012345678901234567890,)"
                           R"("tiny":1e-400,"neg":-12345678901234567890123}],"tail":true})";
  auto meta = wire::decode_meta(body);
  ASSERT_TRUE(meta) << meta.error().message;
  ASSERT_EQ(meta->universe.size(), 1u);
  EXPECT_EQ(meta->universe[0].name, "BTC");
  EXPECT_EQ(meta->universe[0].sz_decimals, 5u);
}

TEST(JsonReadingRules, RepeatedFieldKeysFailEvenWithEqualValues) {
  EXPECT_EQ(failure(R"({"universe":[{"name":"A","name":"A","szDecimals":1}]})"),
            "duplicate field `name` at line 1 column 26");
  EXPECT_EQ(failure(R"({"universe":[],"universe":[]})"), "duplicate field `universe` at line 1 column 16");
  // Unknown keys may repeat.
  EXPECT_EQ(failure(R"({"x":1,"x":2,"universe":[]})"), "<read>");
}

TEST(JsonReadingRules, NestingStopsAtLevel127) {
  // The reply object is level 1, so an unknown member can hold 126 more levels.
  EXPECT_EQ(failure("{\"x\":" + nested_arrays(126) + ",\"universe\":[]}"), "<read>");
  // The outer object is level 1, so the 127th bracket opens level 128. It follows the five
  // characters of {"x": and so stands in column 132.
  EXPECT_EQ(failure("{\"x\":" + nested_arrays(127) + ",\"universe\":[]}"),
            "recursion limit exceeded at line 1 column 132");
  // Reading stops at the 128th bracket however many follow, and the limit is reported before the
  // wrong type of the outermost value.
  EXPECT_EQ(failure(nested_arrays(100000)), "recursion limit exceeded at line 1 column 128");
}

// The limits hold alike for replies and feed messages. Each path puts a value under a key
// that no record has; `level` is the level that value has when it is an array or object.
std::string book_outcome(const std::string& text) {
  auto message = HyperliquidWsMessage::parse(text);
  if (!message) return message.error().message;
  // get_if gives null when the message was read as some other kind. In the book record path, time
  // stands before the skipped value and n after it, so a slip on either side gives "<misread>".
  const auto* book = std::get_if<HyperliquidWsMessage::L2Book>(&message->value);
  // The book's own numbers, read beside the skipped value, must come out unchanged.
  if (book == nullptr || book->data.time != 7 || book->data.levels.at(0).at(0).n != 3) return "<misread>";
  return "<read>";
}

// The text under test is `before`, then the value, then `after`. In the book message path the
// unknown key comes ahead of "channel", so its value is met before the text has said what kind of
// message it is.
const struct SkippedValuePath {
  const char* name;
  std::string before;
  std::string after;
  int level;
  // A plain function pointer is enough, as the lambda captures nothing. The lambda is there
  // because failure() takes a string_view and so has a different type from this field.
  std::string (*outcome)(const std::string&);
} kSkippedValuePaths[] = {
    {"meta reply", R"({"x":)", R"(,"universe":[]})", 2, [](const std::string& text) { return failure(text); }},
    {"book record", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"x":)",
     R"(,"levels":[[{"px":"1","sz":"2","n":3}]]}})", 3, book_outcome},
    {"book message", R"({"x":)", R"(,"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[{"px":"1","sz":"2","n":3}]]}})",
     2, book_outcome},
};

TEST(JsonLimits, ArraysAndObjectsNestTo127LevelsWhateverTheInnermostHolds) {
  for (const auto& path : kSkippedValuePaths) {
    // The last two allowed levels and the first one refused.
    for (const int level : {126, 127, 128}) {
      for (const std::string innermost : {"[]", "[1]", "[\"a\"]", "{\"a\":1}"}) {
        // `innermost` stands at `level`, inside arrays that fill the levels above it.
        const auto arrays = static_cast<std::size_t>(level - path.level);
        const std::string text =
            path.before + std::string(arrays, '[') + innermost + std::string(arrays, ']') + path.after;
        // The bracket that breaks the limit is the one opening `innermost`, right after `before`
        // and the arrays. For the meta reply at level 128 that is 5 + 126 + 1 = 132. A number or
        // string inside the innermost array adds no level.
        const std::string expected =
            level <= 127 ? "<read>"
                         : "recursion limit exceeded at line 1 column " + std::to_string(path.before.size() + arrays + 1);
        EXPECT_EQ(path.outcome(text), expected) << path.name << ", level " << level << ": " << innermost;
      }
    }
  }
}

TEST(JsonLimits, NumbersOfAnySizeUnderSkippedKeysAreSkipped) {
  // Most of these overflow a double, while 1e308 still fits. The list puts such numbers among
  // ordinary ones, so skipping has to keep its place in the middle of a value as well.
  const std::string values[] = {"1e308", "1e309", "-1e999", "123456789e999", "1" + std::string(400, '0'),
                                "0.1e99999999999999999999", R"([1e309,123456789012345678901234567890,{"y":-1e999},2])"};
  for (const auto& path : kSkippedValuePaths) {
    for (const auto& value : values) {
      EXPECT_EQ(path.outcome(path.before + value + path.after), "<read>") << path.name << ": " << value;
    }
  }
}

TEST(JsonReadingRules, OneBadElementFailsTheWholeList) {
  // The elements around the bad one are valid, but no partial list comes back. Column 67 is the
  // minus sign of -2.
  EXPECT_EQ(failure(R"({"universe":[{"name":"A","szDecimals":1},{"name":"B","szDecimals":-2},{"name":"C","szDecimals":3}]})"),
            "invalid value: integer `-2`, expected u32 at line 1 column 67");
}

TEST(JsonDocument, DocumentsAliveTogetherOnOneThreadStayIntact) {
  auto outer = json::Document::parse(R"({"a":"first"})");
  ASSERT_TRUE(outer);
  {
    // Parsed while `outer` is still alive, so a parser or buffer shared by the two would overwrite
    // the first document.
    auto inner = json::Document::parse(R"(["second",2])");
    ASSERT_TRUE(inner);
    json::Elements elements(inner->root());
    json::Value value;
    ASSERT_TRUE(elements.next(value));
    EXPECT_EQ(value.text(), "second");
    // A reader used meanwhile gets a parser of its own too.
    EXPECT_EQ(failure(R"({"universe":[]})"), "<read>");
  }
  // `outer` is read only now, after a second document and a whole meta reply have come and gone on
  // the same thread.
  json::Members members(outer->root());
  std::string_view key;
  json::Value value;
  ASSERT_TRUE(members.next(key, value));
  EXPECT_EQ(key, "a");
  EXPECT_EQ(value.text(), "first");
}

TEST(JsonScan, RewritesOnlyNumbersBeyond64BitIntegersAndDoubles) {
  // The integers sit on both sides of each 64-bit limit. Those just beyond get ".0" and so become
  // floating point, while numbers too large for a double are replaced by 0.0. 1e-400 stays, since
  // it merely rounds to zero, and digits inside strings are left alone.
  const auto readable = json::readable_numbers(
      R"([18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809,)"
      R"("18446744073709551616",1.5e30,"1e309",1e309,1e308,-1e999,1e-400,1)" + std::string(400, '0') + "]");
  EXPECT_EQ(readable.text, R"([18446744073709551615,18446744073709551616.0,-9223372036854775808,)"
                           R"(-9223372036854775809.0,"18446744073709551616",1.5e30,"1e309",0.0,1e308,0.0,1e-400,0.0])");
  ASSERT_EQ(readable.infinities.size(), 3u);
  // `number` counts the numbers of the text from 0 and passes over strings, so 1e309 is 5 although
  // it is the eighth element. Together with `negative` it keeps the place and sign that the 0.0 in
  // the text no longer shows.
  EXPECT_EQ(readable.infinities[0].number, 5u);
  EXPECT_FALSE(readable.infinities[0].negative);
  EXPECT_EQ(readable.infinities[1].number, 7u);
  EXPECT_TRUE(readable.infinities[1].negative);
  EXPECT_EQ(readable.infinities[2].number, 9u);
}

}  // namespace
}  // namespace vaskor::hyperliquid
