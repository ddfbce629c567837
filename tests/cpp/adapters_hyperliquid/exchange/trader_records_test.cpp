// Decimal texts of replies and the records the trader returns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "adapters_hyperliquid/exchange/trader_decimal.hpp"
#include "adapters_hyperliquid/exchange/trader_records.hpp"

namespace vaskor::hyperliquid {
namespace {

// Pins the text-to-number and record-to-text rules that trader results depend on. Decimal texts go
// through parse_decimal, which yields a double or one of two errors. Reply statuses built by
// reply_with go through OrderResult::from_response, and the resulting fields, is_ok and text_form
// are checked together. The order and fill records are filled in by hand, so their text and
// arithmetic are tested apart from parsing. Expected strings are compared whole, so a changed
// space, quote or digit count fails here.
TEST(TraderDecimal, AcceptedTexts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The range rows need digits and exponent judged together: 123456789e305 is about 1.2e313 and
  // overflows although 305 alone would fit, while 0.0000001e-330 is 1e-337 and drops to zero.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"50000", 50000.0}, {"0.5", 0.5},       {"-1.25", -1.25},   {"+3", 3.0},           {"1.", 1.0},
      {".5", 0.5},        {"1e3", 1000.0},    {"1E-2", 0.01},     {"2.5e+2", 250.0},     {"007", 7.0},
      {"0.1", 0.1},       {"inf", inf},       {"-Infinity", -inf}, {"INF", inf},
      // Beyond the double range: the signed infinity above it, zero below it.
      {"1e400", inf},     {"-1e400", -inf},   {"123456789e305", inf}, {"0.00012e313", inf},
      {"1e-400", 0.0},    {"0.0000001e-330", 0.0}, {"4.9406564584124654e-324", 4.9406564584124654e-324},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_decimal(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
  // Negative zero compares equal to zero, so only the sign bit shows that the minus survived, also
  // after underflow.
  EXPECT_TRUE(std::signbit(*parse_decimal("-0")));
  EXPECT_TRUE(std::signbit(*parse_decimal("-1e-400")));
  // NaN is unequal to itself and would fail the table's equality check.
  for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) EXPECT_TRUE(std::isnan(*parse_decimal(text))) << text;
}

TEST(TraderDecimal, RefusedTexts) {
  EXPECT_EQ(parse_decimal("").error(), DecimalError::Empty);
  // The whole text must match. Several entries, such as " 1", "0x10" and "nan(1)", are forms
  // strtod would take, and the last is a non-ASCII digit.
  for (const char* text : {"abc", " 1", "1 ", "1,000", ".", "+", "-", "e5", "1e", "1e+", "1.2.3", "0x10", "infin",
                           "nan(1)", "1_0", "--1", "+-1", "1e5.0", "١"}) {
    const auto parsed = parse_decimal(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), DecimalError::Invalid) << text;
  }
  EXPECT_EQ(decimal_error_text(DecimalError::Empty), "cannot parse float from empty string");
  EXPECT_EQ(decimal_error_text(DecimalError::Invalid), "invalid float literal");
  // Through this call, refused text looks the same as a real zero.
  EXPECT_EQ(decimal_or_zero("x"), 0.0);
  EXPECT_EQ(decimal_or_zero("2.5"), 2.5);
}

PlaceOrderResponse reply_with(std::vector<OrderStatus> statuses, std::string status = "ok") {
  PlaceOrderResponse reply;
  reply.status = std::move(status);
  reply.response = OrderResponseData{"order", OrderResponseStatuses{std::move(statuses)}};
  return reply;
}

TEST(OrderResultRecord, StatusesAreWalkedInOrder) {
  const OrderResult resting = OrderResult::from_response(reply_with({{OrderStatus::Resting{{77}}}}), std::nullopt);
  EXPECT_EQ(resting.order_id, 77u);
  EXPECT_FALSE(resting.filled);
  EXPECT_TRUE(resting.is_ok());
  EXPECT_EQ(resting.text_form(), "OrderResult(status='ok', cloid=None, order_id=Some(77), filled=false)");

  // Filled stays set; later ids and errors overwrite earlier ones.
  const OrderResult mixed = OrderResult::from_response(
      reply_with({{OrderStatus::Filled{{5}}}, {OrderStatus::Error{"first"}}, {OrderStatus::Resting{{6}}},
                  {OrderStatus::Error{"second"}}}),
      std::string("c\"1\n"));
  EXPECT_EQ(mixed.order_id, 6u);
  EXPECT_TRUE(mixed.filled);
  EXPECT_EQ(mixed.error, "second");
  // The reply's status is "ok", yet one recorded error is enough to make the result not ok, even
  // with an order filled.
  EXPECT_FALSE(mixed.is_ok());
  EXPECT_EQ(mixed.text_form(), R"(OrderResult(status='ok', cloid=Some("c\"1\n"), order_id=Some(6), filled=true))");

  const OrderResult error_only = OrderResult::from_response(reply_with({{OrderStatus::Error{"margin"}}}), std::nullopt);
  EXPECT_EQ(error_only.error, "margin");
  EXPECT_FALSE(error_only.order_id.has_value());
  EXPECT_FALSE(error_only.is_ok());

  PlaceOrderResponse bare;
  bare.status = "ok";
  const OrderResult plain = OrderResult::from_response(bare, std::nullopt);
  EXPECT_TRUE(plain.is_ok());
  EXPECT_EQ(plain.text_form(), "OrderResult(status='ok', cloid=None, order_id=None, filled=false)");

  PlaceOrderResponse refused;
  refused.status = "err";
  // With no statuses there is no error to record, so the "err" status alone must make the result
  // fail.
  refused.response = OrderResponseData{"order", std::nullopt};
  EXPECT_FALSE(OrderResult::from_response(refused, std::nullopt).is_ok());
}

TEST(OrderResultRecord, CloidTextEscapes) {
  EXPECT_EQ(debug_quoted("plain"), "\"plain\"");
  EXPECT_EQ(debug_quoted("a\\b\t\r\x01\x7f"), R"("a\\b\t\r\u{1}\u{7f}")");
  // The explicit length keeps the NUL; built from the literal alone, the string would be empty.
  EXPECT_EQ(debug_quoted(std::string("\0", 1)), R"("\0")");
  // Escaping works on code points, not bytes: C2 85 is the control U+0085 and is escaped, while
  // the printable C3 A9 and the single quotes pass through.
  EXPECT_EQ(debug_quoted("\xC2\x85 \xC3\xA9 'q'"), "\"\\u{85} \xC3\xA9 'q'\"");
}

TEST(OpenOrderRecord, TextFormAndRemainingSize) {
  OpenOrder order;
  order.coin = "BTC";
  // The largest 64-bit unsigned value, which a detour through a signed integer or a double would
  // alter.
  order.order_id = 18446744073709551615u;
  order.side = "sell";
  // The nearest double lies just below 0.1234565, so six decimals end in 6 rather than 7.
  order.size = 0.1234565;
  order.filled_size = 0.5;
  order.price = 1e16;
  EXPECT_EQ(order.text_form(),
            "OpenOrder(coin='BTC', oid=18446744073709551615, side='sell', sz=0.123456, price=Some(1e16))");
  // A fill larger than the order gives a negative remainder, here about -0.3765.
  EXPECT_DOUBLE_EQ(order.remaining_size(), 0.1234565 - 0.5);  // not clamped
  order.price = 0.5;
  EXPECT_NE(order.text_form().find("price=Some(0.5))"), std::string::npos);
}

TEST(FillRecordRecord, FixedDecimalsTieToEven) {
  FillRecord fill;
  fill.coin = "ETH";
  fill.side = "sell";
  fill.size = 2.0;
  fill.price = 0.03125;  // exactly representable tie at four decimals
  // Not a true tie: the stored double is slightly larger in magnitude than 0.00005, so it rounds
  // away to -0.0001, whereas 0.03125 goes to the even 0.0312.
  fill.fee = -0.00005;
  EXPECT_EQ(fill.text_form(), "FillRecord(coin='ETH', side='sell', sz=2.000000, px=0.0312, fee=-0.0001)");
  // Both factors and the product are exact in binary, so plain equality holds.
  EXPECT_EQ(fill.notional(), 0.0625);
}

}  // namespace
}  // namespace vaskor::hyperliquid
