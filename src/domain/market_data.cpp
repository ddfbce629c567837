/*
 * Derives quantities from order books and bars. The top-of-book functions read the first level of
 * a side and return nothing when a side they need is empty, whereas the depth sums of an empty
 * side are just zero.
 */
#include "domain/market_data.hpp"

#include <algorithm>
#include <cmath>

namespace vaskor::domain {
namespace {

double depth_of(const std::vector<BookLevel>& levels, std::uint64_t depth) {
  // Clamping in 64 bits before the cast keeps a huge depth from being truncated where size_t is
  // narrower.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(depth, levels.size()));
  // Adding to -0.0 leaves any number unchanged, its zero sign included.
  double sum = -0.0;
  for (std::size_t i = 0; i < n; ++i) sum += levels[i].size;
  return sum;
}

}  // namespace

std::optional<BookLevel> OrderBook::best_bid() const {
  if (bids.empty()) return std::nullopt;
  return bids.front();
}

std::optional<BookLevel> OrderBook::best_ask() const {
  if (asks.empty()) return std::nullopt;
  return asks.front();
}

std::optional<double> OrderBook::mid_price() const {
  if (bids.empty() || asks.empty()) return std::nullopt;
  return (bids.front().price + asks.front().price) * 0.5;
}

std::optional<double> OrderBook::spread() const {
  if (bids.empty() || asks.empty()) return std::nullopt;
  // Negative when the first bid is above the first ask.
  return asks.front().price - bids.front().price;
}

double OrderBook::bid_depth(std::uint64_t depth) const { return depth_of(bids, depth); }
double OrderBook::ask_depth(std::uint64_t depth) const { return depth_of(asks, depth); }

double Bar::body() const { return std::fabs(close - open); }

}  // namespace vaskor::domain
