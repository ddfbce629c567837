/*
 * Writes an instrument as text and reads it back through tables of accepted spellings. Writing
 * uses one canonical spelling for the venue and type, while parsing accepts three of each, so
 * differently spelled inputs end up as the same value and the same text.
 */
#include "domain/instrument_id.hpp"

#include <array>

namespace vaskor::domain {
namespace {

// The row index is cast to the enumerator, so the rows of a table must follow the declaration
// order of its enum.
template <class E, std::size_t N>
std::optional<E> match_form(std::string_view text, const std::array<std::array<std::string_view, 3>, N>& forms) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::string_view form : forms[i])
      if (text == form) return static_cast<E>(i);
  return std::nullopt;
}

constexpr std::array<std::array<std::string_view, 3>, 4> kVenueForms{{
    {"hyperliquid", "Hyperliquid", "HYPERLIQUID"},
    {"lighter", "Lighter", "LIGHTER"},
    {"polymarket", "Polymarket", "POLYMARKET"},
    {"simulated", "Simulated", "SIMULATED"},
}};

constexpr std::array<std::array<std::string_view, 3>, 2> kTypeForms{{
    {"perp", "Perp", "PERP"},
    {"spot", "Spot", "SPOT"},
}};

}  // namespace

void InstrumentId::append_to(std::string& out) const {
  out += venue_text(venue);
  out += ':';
  out += symbol;
  out += '.';
  out += display_name(instrument_type);
}

std::string InstrumentId::to_string() const {
  std::string out;
  out.reserve(symbol.size() + 16);
  append_to(out);
  return out;
}

std::optional<InstrumentId> InstrumentId::parse(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto venue = match_form<Venue>(text.substr(0, colon), kVenueForms);
  if (!venue) return std::nullopt;
  const std::string_view rest = text.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The type is everything after the first dot, so "LIGHTER:a.b.Spot" is refused because "b.Spot"
  // matches no form.
  const auto type = match_form<InstrumentType>(rest.substr(dot + 1), kTypeForms);
  if (!type) return std::nullopt;
  // The symbol is not checked: "LIGHTER:.Spot" gives an empty one, and "LIGHTER:a:b.Spot" gives
  // "a:b".
  return InstrumentId{*venue, std::string(rest.substr(0, dot)), *type};
}

}  // namespace vaskor::domain
