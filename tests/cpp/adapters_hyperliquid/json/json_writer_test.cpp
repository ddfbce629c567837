/*
 * Checks the exact bytes that JsonWriter and append_json_string add to a caller's string, and the
 * text forms of HyperliquidError. Each writer is built over a std::string that the test then reads
 * directly, with no closing or flushing step. The strings are compared whole, so separators,
 * member order and the lack of white space all count.
 */
#include "adapters_hyperliquid/json/json_writer.hpp"

#include <gtest/gtest.h>

#include "adapters_hyperliquid/error.hpp"

namespace vaskor::hyperliquid {
namespace {

// No call here writes a comma: the writer sets them itself between members and elements, also
// after a nested object or array has closed, and sets none in an empty {} or [].
TEST(JsonWriter, CompactNestedOutput) {
  std::string out;
  JsonWriter w(out);
  w.begin_object().key("type").value("order").key("orders").begin_array();
  w.begin_object().key("a").value(std::uint64_t{3}).key("b").value(true).end_object();
  w.begin_object().end_object();
  w.end_array().key("empty").begin_array().end_array().key("grouping").value("na").end_object();
  EXPECT_EQ(out, R"({"type":"order","orders":[{"a":3,"b":true},{}],"empty":[],"grouping":"na"})");
}

TEST(JsonWriter, EscapesByteForByte) {
  std::string out;
  append_json_string(out, std::string("q\"b\\/\x08\t\n\x0c\r\x01\x1f\x7f\xc3\xa9", 15));
  EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(JsonWriter, NumbersFromZeroToTheLargest) {
  std::string out;
  JsonWriter w(out);
  // The largest u64 must keep all its digits; by way of a double it would round to
  // 18446744073709551616.
  w.begin_object().key("n").value(std::uint64_t{0}).key("m").value(std::uint64_t{18446744073709551615u});
  w.key("k").value(std::uint32_t{4294967295u}).end_object();
  EXPECT_EQ(out, R"({"n":0,"m":18446744073709551615,"k":4294967295})");
}

// Short text with nothing to escape is quoted in one step, other text byte by byte; either
// way after what the string already holds.
TEST(JsonWriter, StringsAppendAfterExistingText) {
  // With their two quotes these come to 128 and 129 bytes, one on each side of the one-step limit.
  const std::string at_limit(126, 'x'), past_limit(127, 'y');
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"Gtc", R"("Gtc")"},
      {"0x0123456789abcdef0123456789abcdef", R"("0x0123456789abcdef0123456789abcdef")"},
      {at_limit, '"' + at_limit + '"'},
      {past_limit, '"' + past_limit + '"'},
      {"\"lead", R"("\"lead")"},
      {"mid\ndle", R"("mid\ndle")"},
      {"trail\\", R"("trail\\")"},
      {past_limit + "\t", '"' + past_limit + R"(\t")"},
  };
  for (const auto& c : cases) {
    std::string out = "[1,";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "[1," + c.json) << c.text;
  }
}

TEST(HyperliquidError, TextForms) {
  EXPECT_EQ(HyperliquidError::missing_credentials().to_string(), "Missing credentials");
  EXPECT_EQ(HyperliquidError::rate_limit_exceeded().to_string(), "Rate limit exceeded");
  EXPECT_EQ(HyperliquidError::order_limit_exceeded(1000, 1000).to_string(), "Order limit exceeded: 1000/1000");
  EXPECT_EQ(HyperliquidError::invalid_private_key("Odd number of digits").to_string(),
            "Invalid private key: Odd number of digits");
  // An empty detail still leaves the colon and the space.
  EXPECT_EQ(HyperliquidError::invalid_private_key("").to_string(), "Invalid private key: ");
  EXPECT_EQ(HyperliquidError::request("HTTP 500 Internal Server Error: x").to_string(),
            "Request error: HTTP 500 Internal Server Error: x");
  EXPECT_EQ(HyperliquidError::invalid_response("bad").to_string(), "Invalid response: bad");
}

}  // namespace
}  // namespace vaskor::hyperliquid
