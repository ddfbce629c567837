/*
 * Turns the text of one feed message into a typed variant in two steps. read_tag finds which
 * alternative the message names, and read_payload then reads the data beside it into that
 * alternative. Both accept an object or an array, and Tagged carries the form from the first to
 * the second. The user channel repeats the two steps one level down:
 * {"channel":"user","data":{"type":"order","data":{...}}} gives alternative 3 outside and 1
 * inside. The record rules at the top tie wire keys to struct members.
 */
#include "adapters_hyperliquid/websocket/ws_message.hpp"

#include <span>

#include "adapters_hyperliquid/json/json_record_rules.hpp"

namespace vaskor::hyperliquid {
namespace json {

template <>
const RecordRule& record_rule<AllMidsData>() {
  // Both tables are static because the rule is returned by reference and must outlive the call.
  static constexpr FieldRule kFields[] = {field<&AllMidsData::mids>("mids")};
  static constexpr RecordRule kRule = record("struct AllMidsData", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<TradeData>() {
  using R = TradeData;
  static constexpr FieldRule kFields[] = {
      field<&R::coin>("coin"), field<&R::side>("side"), field<&R::px>("px"),
      field<&R::sz>("sz"),     field<&R::time>("time"), field<&R::tid>("tid"),
  };
  static constexpr RecordRule kRule = record("struct TradeData", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<OrderData>() {
  using R = OrderData;
  static constexpr FieldRule kFields[] = {
      field<&R::coin>("coin"), field<&R::side>("side"), field<&R::limit_px>("limit_px"),
      field<&R::sz>("sz"),     field<&R::oid>("oid"),   field<&R::timestamp>("timestamp"),
      field<&R::order_type>("order_type"),
  };
  static constexpr RecordRule kRule = record("struct OrderData", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<NotificationData>() {
  static constexpr FieldRule kFields[] = {field<&NotificationData::notification>("notification")};
  static constexpr RecordRule kRule =
      record("struct NotificationData", kFields);
  return kRule;
}

namespace {

// An internally tagged value: the tag member names the alternative, the rest is held.
struct TagRule {
  std::string_view key;                     // "channel" or "type"
  std::span<const std::string_view> names;  // alternatives in order
  std::string_view name_list;               // "one of `a`, `b`"
  std::string_view expected;                // "internally tagged enum ..."
  std::string_view by_position;             // "variant index ..." when an integer may name the alternative
};

// The position of a name is the alternative number that parse() switches on, so the order here and
// the cases there must change together. The last name, "user", is handled by the default case; a
// name appended without its own case would be read as a user message.
constexpr std::string_view kChannels[] = {"allMids", "l2Book", "trades", "user"};
// The empty last member means that a channel can be given by name only, not as an integer.
constexpr TagRule kChannelTag{"channel", kChannels, "one of `allMids`, `l2Book`, `trades`, `user`",
                              "internally tagged enum HyperliquidWsMessage", {}};

// The order is tied in the same way to the switch in read_value for UserData, where "notification"
// takes the default case.
constexpr std::string_view kUserTypes[] = {"fill", "order", "notification"};
constexpr TagRule kUserTag{"type", kUserTypes, "one of `fill`, `order`, `notification`",
                           "internally tagged enum UserData", "variant index 0 <= i < 3"};

// What read_tag learned: the alternative's number, and whether the value was an object or an
// array.
struct Tagged {
  std::size_t alternative = 0;
  bool object = false;
};

// Names are compared exactly, case included. Where the rule allows positions, an unsigned integer
// may stand for the name: for the user tag 1 selects "order", while 3 is refused because there are
// three names. On failure the alternative is left as it was.
Status read_tag_value(const Value& value, const TagRule& rule, std::size_t& alternative) {
  if (value.kind() == Kind::String) {
    const std::string_view name = value.text();
    for (std::size_t i = 0; i < rule.names.size(); ++i) {
      if (rule.names[i] == name) {
        alternative = i;
        return {};
      }
    }
    return std::unexpected(unknown_variant(name, rule.name_list));
  }
  if (!rule.by_position.empty() && value.kind() == Kind::Unsigned) {
    // The range is checked on the full integer before the cast, so a huge value cannot be narrowed
    // into a valid position.
    if (value.unsigned_integer() < rule.names.size()) {
      alternative = static_cast<std::size_t>(value.unsigned_integer());
      return {};
    }
    return std::unexpected(invalid_value(value, rule.by_position));
  }
  return std::unexpected(invalid_type(value, "variant identifier"));
}

// Finds the tag without reading the payload, since the tag may come after "data" in an object. In
// the array form it has to be the first element.
std::expected<Tagged, ReadError> read_tag(const Value& value, const TagRule& rule) {
  Tagged tagged;
  if (value.kind() == Kind::Object) {
    tagged.object = true;
    bool found = false;
    Members members(value);
    std::string_view key;
    Value member;
    // The index counts every member, not just matching ones, so that the error step points at the
    // member's real place. The walk goes on after a match in order to catch a second tag.
    for (std::size_t index = 0; members.next(key, member); ++index) {
      if (key != rule.key) continue;
      if (found) return std::unexpected(at_step(duplicate_field(rule.key), index));
      if (auto status = read_tag_value(member, rule, tagged.alternative); !status) {
        return std::unexpected(at_step(std::move(status.error()), index));
      }
      found = true;
    }
    if (!found) return std::unexpected(missing_field(rule.key));
    return tagged;
  }
  if (value.kind() == Kind::Array) {
    Elements elements(value);
    Value first;
    // An empty array is reported as a missing tag. The array branch of read_payload relies on
    // this, as it subtracts one from the size.
    if (!elements.next(first)) return std::unexpected(missing_field(rule.key));
    if (auto status = read_tag_value(first, rule, tagged.alternative); !status) {
      return std::unexpected(at_step(std::move(status.error()), 0));
    }
    return tagged;
  }
  return std::unexpected(invalid_type(value, rule.expected));
}

// Reads the payload held beside the tag: the one "data" member, or the one element after it.
template <class Payload>
Status read_payload(const Value& value, const Tagged& tagged, std::string_view variant, Payload& out) {
  // Members other than "data" are skipped, the tag among them, since read_tag has dealt with it
  // already.
  if (tagged.object) {
    bool found = false;
    Members members(value);
    std::string_view key;
    Value member;
    while (members.next(key, member)) {
      if (key != "data") continue;
      if (found) return std::unexpected(duplicate_field("data"));
      // The payload is read as soon as it is met, so an error inside it is reported before a
      // second "data" further on. These errors get no step, unlike those of the tag.
      if (auto status = read_value(member, out); !status) return status;
      found = true;
    }
    if (!found) return std::unexpected(missing_field("data"));
    return {};
  }
  // The size is at least 1 here, because read_tag found a tag in the array. A lone tag leaves 0
  // and is refused, ["trades", [...]] leaves 1, and a third element leaves 2.
  const std::size_t held = value.size() - 1;
  if (held == 0) return std::unexpected(invalid_length(0, variant, 1));
  Elements elements(value);
  Value element;
  elements.next(element);  // the tag
  elements.next(element);
  if (auto status = read_value(element, out); !status) return status;
  // Surplus elements are checked last, so a bad payload is reported in preference to a wrong
  // length.
  if (held > 1) return std::unexpected(invalid_length(held, "1 element in sequence"));
  return {};
}

}  // namespace

// The alternative is put into the variant first and filled in place. After a failure `out` may
// therefore hold a half-read value and must not be used.
Status read_value(const Value& value, UserData& out) {
  auto tagged = read_tag(value, kUserTag);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->alternative) {
    case 0:
      return read_payload(value, *tagged, "struct variant UserData::Fill",
                          out.value.emplace<UserData::Fill>().data);
    case 1:
      return read_payload(value, *tagged, "struct variant UserData::Order",
                          out.value.emplace<UserData::Order>().data);
    default:
      return read_payload(value, *tagged, "struct variant UserData::Notification",
                          out.value.emplace<UserData::Notification>().data);
  }
}

}  // namespace json

Decoded<HyperliquidWsMessage> HyperliquidWsMessage::parse(std::string_view text) {
  using namespace json;
  auto document = Document::parse(text);
  // Passing the text lets the failure be given a position in it. Syntax and channel errors do so,
  // while the payload failure at the end passes none.
  if (!document) return std::unexpected(feed_failure(document.error(), &text));
  const Value& root = document->root();
  auto tagged = read_tag(root, kChannelTag);
  if (!tagged) return std::unexpected(feed_failure(tagged.error(), &text));

  HyperliquidWsMessage message;
  Status status;
  // The case numbers are positions in kChannels. Each case creates its alternative inside the
  // message and reads straight into it; if that fails, the whole message is dropped and only the
  // error is returned.
  switch (tagged->alternative) {
    case 0:
      status = read_payload(root, *tagged, "struct variant HyperliquidWsMessage::AllMids",
                            message.value.emplace<AllMids>().data);
      break;
    case 1:
      status = read_payload(root, *tagged, "struct variant HyperliquidWsMessage::L2Book",
                            message.value.emplace<L2Book>().data);
      break;
    case 2:
      status = read_payload(root, *tagged, "struct variant HyperliquidWsMessage::Trades",
                            message.value.emplace<Trades>().data);
      break;
    default:
      status = read_payload(root, *tagged, "struct variant HyperliquidWsMessage::User",
                            message.value.emplace<User>().data);
      break;
  }
  if (!status) return std::unexpected(feed_failure(status.error()));
  return message;
}

}  // namespace vaskor::hyperliquid
