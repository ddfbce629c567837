/*
 * Builds one-entry order and cancel actions and turns an action into JSON text. The factories wrap
 * their entry in one of the variant's forms, and write_json visits that form and writes its type
 * tag before its entries. append_json and to_json_bytes both end in write_json, so an action gives
 * the same bytes by either path. Member order is part of those bytes: reordering the key calls
 * would change the hash taken over them.
 */
#include "adapters_hyperliquid/exchange/exchange_action.hpp"

#include <type_traits>
#include <utility>

#include "adapters_hyperliquid/json/json_writer.hpp"

namespace vaskor::hyperliquid {

void write_order_wire(JsonWriter& w, const OrderWire& order) {
  w.begin_object();
  w.key("a").value(std::uint64_t{order.asset});
  w.key("b").value(order.is_buy);
  w.key("p").value(order.price);
  w.key("s").value(order.size);
  w.key("r").value(order.reduce_only);
  w.key("t").begin_object().key("limit").begin_object();
  w.key("tif").value(tif_wire_text(order.order_type.tif));
  w.end_object().end_object();
  // The client order id is the one optional member: without it "c" is left out altogether, not
  // written as null.
  if (order.cloid) w.key("c").value(*order.cloid);
  w.end_object();
}

namespace {

void write_cancel(JsonWriter& w, const CancelWire& cancel) {
  w.begin_object().key("coin").value(cancel.coin).key("oid").value(cancel.oid).end_object();
}

void write_cancel(JsonWriter& w, const CancelByCloidWire& cancel) {
  w.begin_object().key("asset").value(std::uint64_t{cancel.asset}).key("cloid").value(cancel.cloid).end_object();
}

// The element type picks the write_cancel overload, so both cancel forms share this array code.
template <typename Wire>
void write_cancels(JsonWriter& w, const std::vector<Wire>& cancels) {
  w.key("cancels").begin_array();
  for (const Wire& cancel : cancels) write_cancel(w, cancel);
  w.end_array();
}

}  // namespace

ExchangeAction ExchangeAction::single_order(OrderWire order) {
  Order action;
  action.orders.push_back(std::move(order));
  action.grouping = "na";
  return ExchangeAction{std::move(action)};
}

ExchangeAction ExchangeAction::single_cancel(CancelWire cancel) {
  Cancel action;
  action.cancels.push_back(std::move(cancel));
  return ExchangeAction{std::move(action)};
}

ExchangeAction ExchangeAction::single_cancel_by_cloid(CancelByCloidWire cancel) {
  CancelByCloid action;
  action.cancels.push_back(std::move(cancel));
  return ExchangeAction{std::move(action)};
}

void ExchangeAction::write_json(JsonWriter& w) const {
  w.begin_object();
  std::visit(
      [&w](const auto& action) {
        using Form = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<Form, Order>) {
          w.key("type").value("order").key("orders").begin_array();
          for (const OrderWire& order : action.orders) write_order_wire(w, order);
          w.end_array().key("grouping").value(action.grouping);
        } else if constexpr (std::is_same_v<Form, Cancel>) {
          w.key("type").value("cancel");
          write_cancels(w, action.cancels);
        } else {
          // CancelByCloid is the only form left here; a form added to the variant would also land
          // in this branch unless it gets one of its own.
          w.key("type").value("cancelByCloid");
          write_cancels(w, action.cancels);
        }
      },
      form);
  w.end_object();
}

void ExchangeAction::append_json(std::string& out) const {
  JsonWriter writer(out);
  write_json(writer);
}

std::string ExchangeAction::to_json_bytes() const {
  std::string out;
  out.reserve(256);  // one order or cancel fits; avoids regrowing while writing
  append_json(out);
  return out;
}

}  // namespace vaskor::hyperliquid
