// Nonces of signed exchange actions: milliseconds since the Unix epoch, strictly
// increasing, running ahead of the clock when drawn faster than one per millisecond.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {

class NonceManager {
 public:
  static constexpr std::uint64_t kMaxHistory = 100;

  // Starts from the clock's current millisecond.
  explicit NonceManager(std::shared_ptr<const WallClock> clock);

  // max(last nonce, now in ms) + 1. A clock before the epoch reads as 0.
  std::uint64_t next_nonce();

  std::uint64_t last_nonce() const { return last_nonce_; }
  std::uint64_t max_history() const { return kMaxHistory; }
  // The newest issued nonces, oldest first, at most max_history() of them.
  const std::deque<std::uint64_t>& history() const { return history_; }

 private:
  std::uint64_t now_ms() const;

  std::shared_ptr<const WallClock> clock_;
  std::deque<std::uint64_t> history_;
  std::uint64_t last_nonce_;
};

// A client order id made from a nonce: 16 lowercase hex digits, zero-padded.
std::string cloid_from_nonce(std::uint64_t nonce);

}  // namespace vaskor::hyperliquid
