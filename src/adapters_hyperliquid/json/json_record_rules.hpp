// Rules of the records that both the information replies and the feed messages carry.
// Included by reader .cpp files only.
#pragma once

#include "adapters_hyperliquid/json/json_record.hpp"

namespace vaskor::hyperliquid {
namespace wire {
struct PriceLevel;
struct L2BookData;
}  // namespace wire
struct FillData;
}  // namespace vaskor::hyperliquid

namespace vaskor::hyperliquid::json {

template <>
const RecordRule& record_rule<wire::PriceLevel>();
template <>
const RecordRule& record_rule<wire::L2BookData>();
template <>
const RecordRule& record_rule<FillData>();

}  // namespace vaskor::hyperliquid::json
