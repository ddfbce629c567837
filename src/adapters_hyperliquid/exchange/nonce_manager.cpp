/*
 * Issues nonces from the last value and the wall clock, and turns a nonce into hex text. Nothing
 * here locks, so the owner must serialize calls to next_nonce.
 */
#include "adapters_hyperliquid/exchange/nonce_manager.hpp"

#include <algorithm>
#include <utility>

namespace vaskor::hyperliquid {

NonceManager::NonceManager(std::shared_ptr<const WallClock> clock) : clock_(std::move(clock)) {
  last_nonce_ = now_ms();
}

std::uint64_t NonceManager::now_ms() const {
  const std::int64_t ns = clock_->now_ns();
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns) / 1'000'000;
}

std::uint64_t NonceManager::next_nonce() {
  // After 1000, a clock at 990 or 1000 gives 1001, and one at 1005 gives 1006.
  const std::uint64_t nonce = std::max(last_nonce_, now_ms()) + 1;
  last_nonce_ = nonce;
  history_.push_back(nonce);
  if (history_.size() > kMaxHistory) history_.pop_front();
  return nonce;
}

std::string cloid_from_nonce(std::uint64_t nonce) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, lowest four bits first: 0x1f gives fourteen zeros, then "1f".
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[nonce & 0x0f];
    nonce >>= 4;
  }
  return text;
}

}  // namespace vaskor::hyperliquid
