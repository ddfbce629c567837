/*
 * These tests drive a NonceManager with a hand-set ManualClock, so that the nonce expected from
 * each draw is known exactly. A draw behaves as one more than the larger of the last nonce and the
 * clock's millisecond, so nonces rise whether the clock stands still, jumps ahead or steps back.
 * The last value drawn is the state that carries over between draws, and the tests therefore
 * depend on the order of clock changes and draws. The final test covers the text form that a nonce
 * takes as a client order id.
 */
#include "adapters_hyperliquid/exchange/nonce_manager.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::uint64_t kT = 1'700'000'000'000;  // a millisecond since the epoch

TEST(NonceManager, StartsFromTheClockAndTruncatesToTheMillisecond) {
  // The extra 999'999 ns are one short of the next millisecond, so rounding instead of truncating
  // would give kT + 1 here.
  auto clock = std::make_shared<ManualClock>(static_cast<std::int64_t>(kT) * kMs + 999'999);
  NonceManager nonces(clock);
  EXPECT_EQ(nonces.last_nonce(), kT);
  EXPECT_EQ(nonces.next_nonce(), kT + 1);  // same millisecond as creation
  EXPECT_EQ(nonces.max_history(), 100u);
}

TEST(NonceManager, DrawsWithinOneMillisecondRunAheadOfTheClock) {
  auto clock = std::make_shared<ManualClock>(static_cast<std::int64_t>(kT - 5) * kMs);
  NonceManager nonces(clock);
  clock->set_ns(static_cast<std::int64_t>(kT) * kMs + 400'000);
  // The last nonce is still kT - 5, so the clock wins: kT plus one, not kT itself.
  EXPECT_EQ(nonces.next_nonce(), kT + 1);
  EXPECT_EQ(nonces.next_nonce(), kT + 2);
  EXPECT_EQ(nonces.next_nonce(), kT + 3);
  // Once the clock passes the last nonce, nonces follow the clock again.
  clock->set_ns(static_cast<std::int64_t>(kT + 10) * kMs);
  EXPECT_EQ(nonces.next_nonce(), kT + 11);
}

TEST(NonceManager, ClockSteppingBackKeepsIncreasing) {
  auto clock = std::make_shared<ManualClock>(static_cast<std::int64_t>(kT) * kMs);
  NonceManager nonces(clock);
  EXPECT_EQ(nonces.next_nonce(), kT + 1);
  clock->set_ns(static_cast<std::int64_t>(kT - 60'000) * kMs);
  EXPECT_EQ(nonces.next_nonce(), kT + 2);
  EXPECT_EQ(nonces.next_nonce(), kT + 3);
  clock->set_ns(static_cast<std::int64_t>(kT + 3) * kMs);  // equal to last: still last + 1
  EXPECT_EQ(nonces.next_nonce(), kT + 4);
  clock->set_ns(static_cast<std::int64_t>(kT + 100) * kMs);
  EXPECT_EQ(nonces.next_nonce(), kT + 101);
}

TEST(NonceManager, ClockBeforeTheEpochReadsAsZero) {
  // Five seconds before the epoch gives a negative time, which must not wrap to a huge unsigned
  // nonce.
  auto clock = std::make_shared<ManualClock>(-5'000 * kMs);
  NonceManager nonces(clock);
  EXPECT_EQ(nonces.last_nonce(), 0u);
  EXPECT_EQ(nonces.next_nonce(), 1u);
  EXPECT_EQ(nonces.next_nonce(), 2u);

  // A clock that falls behind the epoch later continues from the last nonce.
  clock->set_ns(static_cast<std::int64_t>(kT) * kMs);
  EXPECT_EQ(nonces.next_nonce(), kT + 1);
  clock->set_ns(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(nonces.next_nonce(), kT + 2);
}

TEST(NonceManager, HistoryKeepsTheNewestHundredOldestFirst) {
  auto clock = std::make_shared<ManualClock>(static_cast<std::int64_t>(kT) * kMs);
  NonceManager nonces(clock);
  for (int i = 0; i < 150; ++i) nonces.next_nonce();
  const auto& history = nonces.history();
  ASSERT_EQ(history.size(), 100u);
  // The draws are kT + 1 to kT + 150; dropping the oldest 50 leaves kT + 51 in front.
  EXPECT_EQ(history.front(), kT + 51);
  EXPECT_EQ(history.back(), kT + 150);
  EXPECT_EQ(history.back(), nonces.last_nonce());
  for (std::size_t i = 1; i < history.size(); ++i) EXPECT_EQ(history[i], history[i - 1] + 1);
}

TEST(NonceManager, ClientOrderIdIsSixteenLowercaseHexDigits) {
  // The number needs eleven hex digits, so five zeros pad it to sixteen.
  EXPECT_EQ(cloid_from_nonce(1'700'000'000'123), "0000018bcfe5687b");
  EXPECT_EQ(cloid_from_nonce(0), "0000000000000000");
  EXPECT_EQ(cloid_from_nonce(std::numeric_limits<std::uint64_t>::max()), "ffffffffffffffff");
}

}  // namespace
}  // namespace vaskor::hyperliquid
