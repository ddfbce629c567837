/*
 * Checks the JSON bytes of exchange actions, the text that is both hashed for the signature and
 * posted. An order request first goes through to_wire(), which turns price and size into
 * fixed-decimal texts and takes the asset index; the wire form is then wrapped in an action and
 * serialized. Cancels skip the wire step and go straight into an action. The tests compare whole
 * strings, so member order, omitted members and escapes are pinned too.
 */
#include "adapters_hyperliquid/exchange/exchange_action.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adapters_hyperliquid/exchange/order_request.hpp"

namespace vaskor::hyperliquid {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PlaceOrderRequest example_buy() {
  PlaceOrderRequest request;
  request.coin = "BTC";
  request.cloid = "0123456789abcdef";
  request.kind = OrderKind::limit(Tif::Gtc);
  request.price = 42000.0;
  request.size = 0.5;
  request.is_buy = true;
  request.reduce_only = false;
  return request;
}

std::string wire_json(const OrderWire& wire) {
  return ExchangeAction::single_order(wire).to_json_bytes();
}

TEST(OrderWire, PriceAndSizeTexts) {
  struct Case {
    double value;
    const char* price;  // 5 decimals
    const char* size;   // 8 decimals
  };
  // Rounding works on the exact binary value, to the nearest digit, with ties going to the even
  // one. 0.015625 is exact in binary, so at 5 places it lies midway between 0.01562 and 0.01563
  // and ends in the even 2. A negative value that rounds to zero keeps its sign, large values are
  // written without an exponent, and NaN and the infinities come out as words instead of being
  // refused.
  const std::vector<Case> cases = {
      {42000.0, "42000.00000", "42000.00000000"},
      {0.5, "0.50000", "0.50000000"},
      {0.000004, "0.00000", "0.00000400"},
      {0.000005, "0.00001", "0.00000500"},  // binary value lies just above the tie
      {0.015625, "0.01562", "0.01562500"},  // exact tie at 5 places: even digit
      {0.001953125, "0.00195", "0.00195312"},  // exact tie at 8 places: even digit
      {5e-9, "0.00000", "0.00000001"},
      {1.5e-8, "0.00000", "0.00000001"},  // binary value lies just below the tie
      {1e20, "100000000000000000000.00000", "100000000000000000000.00000000"},
      {1e-300, "0.00000", "0.00000000"},
      {-1.5, "-1.50000", "-1.50000000"},
      {-0.000001, "-0.00000", "-0.00000100"},
      {kNaN, "NaN", "NaN"},
      {kInf, "inf", "inf"},
      {-kInf, "-inf", "-inf"},
  };
  for (const Case& c : cases) {
    // Both fields get the same value, so one row shows it at 5 and at 8 places: 0.000004 vanishes
    // as a price but survives as the size 0.00000400.
    PlaceOrderRequest request = example_buy();
    request.price = c.value;
    request.size = c.value;
    const OrderWire wire = request.to_wire(0);
    EXPECT_EQ(wire.price, c.price) << c.value;
    EXPECT_EQ(wire.size, c.size) << c.value;
  }
}

TEST(OrderWire, ExampleOrderByteForByte) {
  const OrderWire wire = example_buy().to_wire(3);
  EXPECT_EQ(wire_json(wire),
            R"({"type":"order","orders":[{"a":3,"b":true,"p":"42000.00000","s":"0.50000000","r":false,)"
            R"("t":{"limit":{"tif":"Gtc"}},"c":"0123456789abcdef"}],"grouping":"na"})");

  PlaceOrderRequest no_cloid = example_buy();
  // Without a cloid the "c" member is left out, not written as null.
  no_cloid.cloid.reset();
  EXPECT_EQ(wire_json(no_cloid.to_wire(3)),
            R"({"type":"order","orders":[{"a":3,"b":true,"p":"42000.00000","s":"0.50000000","r":false,)"
            R"("t":{"limit":{"tif":"Gtc"}}}],"grouping":"na"})");
}

TEST(OrderWire, FlagsTifAndAssetAreCopied) {
  struct Case {
    Tif tif;
    bool is_buy;
    bool reduce_only;
    std::uint32_t asset;
    const char* json;
  };
  // 4294967295 is the largest 32-bit unsigned value, so the index must be written unsigned and in
  // full. The requests here set no cloid, hence no "c" in the expected text.
  const std::vector<Case> cases = {
      {Tif::Ioc, false, false, 0,
       R"({"a":0,"b":false,"p":"1.00000","s":"2.00000000","r":false,"t":{"limit":{"tif":"Ioc"}}})"},
      {Tif::Alo, true, true, 4294967295u,
       R"({"a":4294967295,"b":true,"p":"1.00000","s":"2.00000000","r":true,"t":{"limit":{"tif":"Alo"}}})"},
  };
  for (const Case& c : cases) {
    PlaceOrderRequest request;
    request.coin = "ETH";
    request.kind = OrderKind::limit(c.tif);
    request.price = 1.0;
    request.size = 2.0;
    request.is_buy = c.is_buy;
    request.reduce_only = c.reduce_only;
    const std::string json = wire_json(request.to_wire(c.asset));
    EXPECT_EQ(json, std::string(R"({"type":"order","orders":[)") + c.json + R"(],"grouping":"na"})");
  }
}

TEST(ExchangeAction, ActionFormsByteForByte) {
  struct Case {
    ExchangeAction action;
    const char* json;
  };
  // A cancel names the coin as text, while a cancel by cloid carries the numeric asset.
  // 18446744073709551615 is the largest 64-bit unsigned value, which a detour through double or a
  // signed type would change. The lists of two and of none are built from the action types
  // directly, since the single_ functions are given one entry; an empty list is still written as
  // [].
  const std::vector<Case> cases = {
      {ExchangeAction::single_cancel({"ETH", 123}), R"({"type":"cancel","cancels":[{"coin":"ETH","oid":123}]})"},
      {ExchangeAction::single_cancel({"BTC", 18446744073709551615u}),
       R"({"type":"cancel","cancels":[{"coin":"BTC","oid":18446744073709551615}]})"},
      {ExchangeAction::single_cancel_by_cloid({1, "0000018bcfe5687b"}),
       R"({"type":"cancelByCloid","cancels":[{"asset":1,"cloid":"0000018bcfe5687b"}]})"},
      {ExchangeAction{ExchangeAction::Cancel{{{"A", 1}, {"B", 2}}}},
       R"({"type":"cancel","cancels":[{"coin":"A","oid":1},{"coin":"B","oid":2}]})"},
      {ExchangeAction{ExchangeAction::CancelByCloid{}}, R"({"type":"cancelByCloid","cancels":[]})"},
      {ExchangeAction{ExchangeAction::Order{{}, "na"}}, R"({"type":"order","orders":[],"grouping":"na"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.action.to_json_bytes(), c.json);
}

TEST(ExchangeAction, TextsAreEscapedByteForByte) {
  const std::string coin = "q\"b\\s/\x01\x1f\b\t\n\f\r\x7f\xc3\xa9";
  EXPECT_EQ(ExchangeAction::single_cancel({coin, 7}).to_json_bytes(),
            "{\"type\":\"cancel\",\"cancels\":[{\"coin\":\"q\\\"b\\\\s/\\u0001\\u001f\\b\\t\\n\\f\\r\x7f\xc3\xa9\","
            "\"oid\":7}]}");
}

}  // namespace
}  // namespace vaskor::hyperliquid
