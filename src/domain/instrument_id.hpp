// Venue, symbol and instrument type, with the canonical text form
// "{VENUE}:{symbol}.{Perp|Spot}" and its parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/enums.hpp"

namespace vaskor::domain {

struct InstrumentId {
  Venue venue = Venue::Hyperliquid;
  std::string symbol;
  InstrumentType instrument_type = InstrumentType::Perp;

  void append_to(std::string& out) const;
  std::string to_string() const;

  // Reads the text form back. The venue and the type must be all lower case, all upper
  // case or capitalised; the symbol is everything between the first ":" and the first
  // "." after it. Nothing is trimmed.
  static std::optional<InstrumentId> parse(std::string_view text);
};

}  // namespace vaskor::domain
