#include "adapters_hyperliquid/websocket/l2_book_reader.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "adapters_hyperliquid/json/json_reader_dom.hpp"

namespace vaskor::hyperliquid {
namespace {

namespace dom = simdjson::dom;
using records::HyperliquidL2Level;

// A JSON integer in [0, max], as the feed's unsigned fields take it.
bool read_unsigned(const dom::element& element, std::uint64_t max, std::uint64_t& out) {
  if (element.type() == dom::element_type::INT64) {
    const std::int64_t value = element.get_int64().value_unsafe();
    if (value < 0) return false;
    out = static_cast<std::uint64_t>(value);
  } else if (element.type() == dom::element_type::UINT64) {
    out = element.get_uint64().value_unsafe();
  } else {
    return false;
  }
  return out <= max;
}

bool read_text(const dom::element& element, std::string_view& out) {
  if (element.type() != dom::element_type::STRING) return false;
  out = element.get_string().value_unsafe();
  return true;
}

bool read_level(const dom::element& element, HyperliquidL2Level& out) {
  if (element.type() != dom::element_type::OBJECT) return false;
  bool px = false, sz = false, n = false;
  const dom::object members = element.get_object().value_unsafe();  // a local: the result is a temporary
  for (const dom::key_value_pair member : members) {
    std::string_view text;
    if (member.key == "px") {
      if (px || !read_text(member.value, text)) return false;
      out.price = records::parse_wire_number(text);
      px = true;
    } else if (member.key == "sz") {
      if (sz || !read_text(member.value, text)) return false;
      out.size = records::parse_wire_number(text);
      sz = true;
    } else if (member.key == "n") {
      std::uint64_t count = 0;
      if (n || !read_unsigned(member.value, std::numeric_limits<std::uint32_t>::max(), count)) return false;
      out.num_orders = static_cast<std::uint32_t>(count);
      n = true;
    }
  }
  return px && sz && n;
}

bool read_side(const dom::element& element, std::vector<HyperliquidL2Level>& out) {
  if (element.type() != dom::element_type::ARRAY) return false;
  const dom::array levels = element.get_array().value_unsafe();
  out.resize(levels.size());
  std::size_t i = 0;
  for (const dom::element level : levels) {
    if (i == out.size()) out.emplace_back();  // size() stops counting at 2^24 - 1
    if (!read_level(level, out[i++])) return false;
  }
  return true;
}

std::optional<records::HyperliquidL2BookUpdate> read_book(const dom::element& element) {
  if (element.type() != dom::element_type::OBJECT) return std::nullopt;
  bool coin_seen = false, time_seen = false, levels_seen = false;
  std::string_view coin;
  std::uint64_t time = 0;
  std::vector<HyperliquidL2Level> sides[2];
  const dom::object members = element.get_object().value_unsafe();  // a local: the result is a temporary
  for (const dom::key_value_pair member : members) {
    if (member.key == "coin") {
      if (coin_seen || !read_text(member.value, coin)) return std::nullopt;
      coin_seen = true;
    } else if (member.key == "time") {
      if (time_seen || !read_unsigned(member.value, std::numeric_limits<std::uint64_t>::max(), time))
        return std::nullopt;
      time_seen = true;
    } else if (member.key == "levels") {
      if (levels_seen || member.value.type() != dom::element_type::ARRAY) return std::nullopt;
      const dom::array lists = member.value.get_array().value_unsafe();
      if (lists.size() > 2) return std::nullopt;
      std::size_t i = 0;
      for (const dom::element list : lists) {
        if (!read_side(list, sides[i++])) return std::nullopt;
      }
      levels_seen = true;
    }
  }
  if (!coin_seen || !time_seen || !levels_seen) return std::nullopt;
  return records::HyperliquidL2BookUpdate::from_levels(std::string(coin), time, std::move(sides[0]),
                                                      std::move(sides[1]));
}

}  // namespace

std::optional<records::HyperliquidL2BookUpdate> read_plain_l2_book_update(std::string_view text) {
  auto document = json::Document::parse(text);
  if (!document) return std::nullopt;
  const dom::element root = json::ValueAccess::element(document->root());
  if (root.type() != dom::element_type::OBJECT) return std::nullopt;
  bool channel_seen = false;
  std::optional<dom::element> data;
  const dom::object members = root.get_object().value_unsafe();
  for (const dom::key_value_pair member : members) {
    if (member.key == "channel") {
      std::string_view channel;
      if (channel_seen || !read_text(member.value, channel) || channel != "l2Book") return std::nullopt;
      channel_seen = true;
    } else if (member.key == "data") {
      if (data) return std::nullopt;
      data = member.value;
    }
  }
  if (!channel_seen || !data) return std::nullopt;
  return read_book(*data);
}

}  // namespace vaskor::hyperliquid
