// The feed's book messages read straight into the update the stream hands out, without
// the parser and the wire records in between: the stream's hot path.
#pragma once

#include <optional>
#include <string_view>

#include "adapters_hyperliquid/info/market_records.hpp"

namespace vaskor::hyperliquid {

// The update of a plain l2Book message, the form the exchange sends: compact JSON (no white
// space) of an object with exactly the members "channel" ("l2Book") and "data", the book an
// object with exactly "coin", "time" and "levels", at most two level lists, every level an
// object with exactly "px", "sz" and "n"; members in any order, each once; strings of
// printable ASCII without escapes; integers as plain digits. Nothing for any other text,
// valid or not: the caller then reads it with HyperliquidWsMessage::parse, which reads a
// plain message to the same update.
std::optional<records::HyperliquidL2BookUpdate> read_plain_l2_book_update(std::string_view text);

}  // namespace vaskor::hyperliquid
