/*
 * Pins down the conversions between Unix seconds, microseconds and nanoseconds and PostgreSQL's
 * microseconds since 2000. Conversions to coarser units round down, and those that could leave the
 * range return nothing.
 */
#include "persistence/utc_time.hpp"

#include <gtest/gtest.h>

namespace vaskor::persistence {
namespace {

// Both limits are tested with their neighbour one second outside. INT64_MAX seconds would overflow
// when multiplied by 1'000'000, so the range has to be checked first.
TEST(UtcTime, EpochSecondsAreAcceptedExactlyWithinTheCalendarSpan) {
  EXPECT_EQ(epoch_secs_to_micros(0), 0);
  EXPECT_EQ(epoch_secs_to_micros(-1), -1'000'000);
  EXPECT_EQ(epoch_secs_to_micros(8'210'266'876'799), 8'210'266'876'799'000'000);
  EXPECT_EQ(epoch_secs_to_micros(-8'334'601'228'800), -8'334'601'228'800'000'000);
  EXPECT_EQ(epoch_secs_to_micros(8'210'266'876'800), std::nullopt);
  EXPECT_EQ(epoch_secs_to_micros(-8'334'601'228'801), std::nullopt);
  EXPECT_EQ(epoch_secs_to_micros(INT64_MAX), std::nullopt);
  EXPECT_EQ(epoch_secs_to_micros(INT64_MIN), std::nullopt);
}

// Plain C++ division would turn -250'000 µs into second 0; rounding down gives -1.
TEST(UtcTime, WholeSecondsRoundDownAlsoBeforeTheEpoch) {
  struct Case {
    std::int64_t micros, secs;
  } cases[] = {{0, 0}, {250'000, 0}, {999'999, 0}, {1'000'000, 1}, {-250'000, -1},
               {-500'000, -1}, {-1'000'000, -1}, {-1'000'001, -2}};
  for (const Case& c : cases) EXPECT_EQ(micros_to_epoch_secs(c.micros), c.secs) << c.micros;
  EXPECT_EQ(nanos_to_micros(1'999), 1);
  EXPECT_EQ(nanos_to_micros(-1), -1);
}

TEST(UtcTime, PostgresEpochIsTheYear2000) {
  EXPECT_EQ(micros_to_pg(946'684'800'000'000), 0);
  EXPECT_EQ(pg_to_micros(0), 946'684'800'000'000);
  EXPECT_EQ(pg_to_micros(micros_to_pg(-123'456'789)), -123'456'789);
}

TEST(UtcTime, ServerTimesTooLateForUnixMicrosecondsGiveNothing) {
  constexpr std::int64_t kEpoch = 946'684'800'000'000;
  // Adding kEpoch lands exactly on INT64_MAX, the last value that fits.
  EXPECT_EQ(pg_to_micros(INT64_MAX - kEpoch), INT64_MAX);
  EXPECT_EQ(pg_to_micros(INT64_MAX - kEpoch + 1), std::nullopt);
  EXPECT_EQ(pg_to_micros(9'223'371'331'199'999'999), std::nullopt);  // the server's last microsecond
  EXPECT_EQ(pg_to_micros(INT64_MIN + 1), INT64_MIN + 1 + kEpoch);
  // Every time a store may write stays in range on the way out.
  EXPECT_EQ(micros_to_pg(*epoch_secs_to_micros(kMinEpochSecs)), -8'334'601'228'800'000'000 - kEpoch);
  EXPECT_EQ(micros_to_pg(*epoch_secs_to_micros(kMaxEpochSecs)), 8'210'266'876'799'000'000 - kEpoch);
}

}  // namespace
}  // namespace vaskor::persistence
