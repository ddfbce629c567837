// The feed's book messages read straight into the update the stream hands out, without
// the wire records in between: the stream's hot path.
#pragma once

#include <optional>
#include <string_view>

#include "adapters_hyperliquid/info/market_records.hpp"

namespace vaskor::hyperliquid {

// The update of a plain l2Book message: an object with one "channel" member "l2Book" and
// one "data" member, the book an object with "coin", "time" and "levels" once each, at
// most two level lists, and every level an object with "px", "sz" and "n" once each;
// other members are skipped. Nothing for any other text, valid or not: the caller then
// reads it with HyperliquidWsMessage::parse, which reads a plain message to the same update.
std::optional<records::HyperliquidL2BookUpdate> read_plain_l2_book_update(std::string_view text);

}  // namespace vaskor::hyperliquid
