/*
 * Checks which exchange replies decode and the exact reason given when one does not. A reply has a
 * status and an optional response, which holds a type and optional data with a list of statuses.
 * In order replies a status takes one of three forms, tried in turn; in cancel replies it is plain
 * text. An element that cannot be read fails the whole reply. The helpers reduce a result to a
 * short text, so tables can list successes and failures side by side.
 */
#include "adapters_hyperliquid/exchange/exchange_replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vaskor::hyperliquid {
namespace {

// Gives the decode error without its position, so the tables need no line or column numbers. A
// success gives "<read>", which lets one column hold both outcomes.
template <class T>
std::string reason(const Decoded<T>& decoded) {
  if (decoded) return "<read>";
  const std::string& message = decoded.error().message;
  // rfind takes the last match, because a message can quote input that itself holds " at line ".
  // With no match it gives npos, and substr then returns the whole message.
  return message.substr(0, message.rfind(" at line "));
}

// Reads an order reply holding one status element.
Decoded<PlaceOrderResponse> with_status(const std::string& element) {
  // The element is pasted in as raw JSON. The text around it is fixed and valid, so the result
  // depends on that element alone.
  return decode_place_order_response(R"({"status":"ok","response":{"type":"order","data":{"statuses":[)" + element +
                                     "]}}}");
}

TEST(PlaceOrderResponse, ReadsStatusesInOrder) {
  auto reply = decode_place_order_response(
      R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":77}},)"
      R"({"filled":{"totalSz":"0.02","avgPx":"1891.4","oid":78}},{"error":"Order must have minimum value of $10."}]}}})");
  // ASSERT here and on the optionals below stops the test before an empty one is dereferenced.
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, "ok");
  ASSERT_TRUE(reply->response);
  EXPECT_EQ(reply->response->type, "order");
  ASSERT_TRUE(reply->response->data);
  const auto& statuses = reply->response->data->statuses;
  ASSERT_EQ(statuses.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<OrderStatus::Resting>(statuses[0].value));
  EXPECT_EQ(std::get<OrderStatus::Resting>(statuses[0].value).resting.oid, 77u);
  ASSERT_TRUE(std::holds_alternative<OrderStatus::Filled>(statuses[1].value));
  EXPECT_EQ(std::get<OrderStatus::Filled>(statuses[1].value).filled.oid, 78u);
  ASSERT_TRUE(std::holds_alternative<OrderStatus::Error>(statuses[2].value));
  EXPECT_EQ(std::get<OrderStatus::Error>(statuses[2].value).error, "Order must have minimum value of $10.");
}

TEST(PlaceOrderResponse, StatusFormsAreTriedInOrder) {
  // The first three follow the order of the alternatives in the variant, because the form is
  // compared with value.index() below. None stands for a failed decode and has no index there.
  enum Form { Resting, Filled, Error, None };
  // The first form that decodes wins, whatever the order of the keys, so "filled" before "resting"
  // still reads as Resting. A form fails on a missing oid, an oid given as text or its own key
  // given twice, and the next one is tried. Keys a form does not know are ignored, even when
  // repeated: two "resting" keys spoil Resting, yet with an "error" text beside them the element
  // reads as Error.
  const struct {
    std::string element;
    Form form;
    std::uint64_t oid;
  } cases[] = {
      {R"({"resting":{"oid":1},"filled":{"oid":2}})", Resting, 1},
      {R"({"filled":{"oid":2},"resting":{"oid":1}})", Resting, 1},
      {R"({"resting":{"px":"1"},"filled":{"oid":2}})", Filled, 2},
      {R"({"resting":{"oid":"77"},"error":"late"})", Error, 0},
      {R"({"resting":{"oid":1},"resting":{"oid":1}})", None, 0},
      {R"({"resting":{"oid":1},"resting":{"oid":1},"error":"x"})", Error, 0},
      {R"({"other":1,"error":"x"})", Error, 0},
      {R"({"error":5})", None, 0},
      {R"({"resting":{"oid":"77"}})", None, 0},
      {R"({"resting":[77]})", None, 0},
      {R"({"Resting":{"oid":1}})", None, 0},
      {R"({})", None, 0},
      {R"("resting")", None, 0},
      {R"([{"oid":1}])", None, 0},
      {R"(null)", None, 0},
  };
  for (const auto& c : cases) {
    auto reply = with_status(c.element);
    if (c.form == None) {
      // When no form fits, the message names the enum and not why the single forms failed.
      EXPECT_EQ(reason(reply), "data did not match any variant of untagged enum OrderStatus") << c.element;
      continue;
    }
    ASSERT_TRUE(reply) << c.element << ": " << reply.error().message;
    const auto& value = reply->response->data->statuses.at(0).value;
    // Has to stop on a mismatch, since std::get on the wrong alternative throws. The oid of 0 in
    // the Error rows is a filler and is not compared.
    ASSERT_EQ(value.index(), static_cast<std::size_t>(c.form)) << c.element;
    if (c.form == Resting) {
      EXPECT_EQ(std::get<OrderStatus::Resting>(value).resting.oid, c.oid);
    } else if (c.form == Filled) {
      EXPECT_EQ(std::get<OrderStatus::Filled>(value).filled.oid, c.oid);
    }
  }
}

TEST(PlaceOrderResponse, DetailsAreOptionalButNeverText) {
  // Absent and null mean the same for response and data, but once the object is there, type and
  // statuses are required, and a null list is refused. A repeated status is an error even when
  // both values agree. An array is not accepted in place of an object.
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {R"({"status":"err"})", "<read>"},
      {R"({"status":"err","response":null})", "<read>"},
      {R"({"status":"ok","response":{"type":"order"}})", "<read>"},
      {R"({"status":"ok","response":{"type":"order","data":null}})", "<read>"},
      {R"({"status":"err","response":"x"})", "invalid type: string \"x\", expected struct OrderResponseData"},
      {R"({"status":"ok","response":["order"]})", "invalid type: sequence, expected struct OrderResponseData"},
      {R"({"status":"ok","response":{"data":{"statuses":[]}}})", "missing field `type`"},
      {R"({"status":"ok","response":{"type":"order","data":{}}})", "missing field `statuses`"},
      {R"({"status":"ok","response":{"type":"order","data":{"statuses":null}}})", "invalid type: null, expected a sequence"},
      {R"({"response":null})", "missing field `status`"},
      {R"({"status":"ok","status":"ok"})", "duplicate field `status`"},
      {R"({"status":null})", "invalid type: null, expected a string"},
      {R"(["ok"])", "invalid type: sequence, expected struct PlaceOrderResponse"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(decode_place_order_response(c.body)), c.failure) << c.body;

  // The table shows just that this reply is read; here the status must be kept and response must
  // be empty.
  auto no_details = decode_place_order_response(R"({"status":"err","response":null})");
  ASSERT_TRUE(no_details);
  EXPECT_EQ(no_details->status, "err");
  EXPECT_FALSE(no_details->response);
}

TEST(CancelOrderResponse, StatusesMustBeTexts) {
  auto reply = decode_cancel_order_response(R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, "ok");
  // Both levels are optional, so both are tested before the statuses are reached.
  ASSERT_TRUE(reply->response && reply->response->data);
  EXPECT_EQ(reply->response->data->statuses, std::vector<std::string>{"success"});

  // An object among the statuses fails the whole cancel reply, whereas an order reply reads
  // {"error":"x"} as one of its forms. The rules for status are the same as for orders: required,
  // and refused when repeated.
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {R"({"status":"err","response":null})", "<read>"},
      {R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"x"}]}}})",
       "invalid type: map, expected a string"},
      {R"({"status":"ok","response":"x"})", "invalid type: string \"x\", expected struct CancelResponseData"},
      {R"({})", "missing field `status`"},
      {R"({"status":"ok","status":"err"})", "duplicate field `status`"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(decode_cancel_order_response(c.body)), c.failure) << c.body;
}

}  // namespace
}  // namespace vaskor::hyperliquid
