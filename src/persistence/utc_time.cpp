#include "persistence/utc_time.hpp"

#include <limits>

namespace vaskor::persistence {
namespace {

constexpr std::int64_t kMicrosPerSec = 1'000'000;
// 2000-01-01T00:00:00Z, PostgreSQL's epoch, in Unix microseconds.
constexpr std::int64_t kPgEpochMicros = 946'684'800 * kMicrosPerSec;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::optional<std::int64_t> epoch_secs_to_micros(std::int64_t secs) {
  if (secs < kMinEpochSecs || secs > kMaxEpochSecs) return std::nullopt;
  return secs * kMicrosPerSec;  // fits: |secs| < 9.2e12
}

std::int64_t micros_to_epoch_secs(std::int64_t micros) { return floor_div(micros, kMicrosPerSec); }

std::int64_t nanos_to_micros(std::int64_t nanos) { return floor_div(nanos, 1000); }

// In range for every time epoch_secs_to_micros accepts and every clock reading.
std::int64_t micros_to_pg(std::int64_t unix_micros) { return unix_micros - kPgEpochMicros; }

// The server keeps times up to the year 294276, a little past the end of 64-bit Unix
// microseconds.
std::optional<std::int64_t> pg_to_micros(std::int64_t pg_micros) {
  if (pg_micros > std::numeric_limits<std::int64_t>::max() - kPgEpochMicros) return std::nullopt;
  return pg_micros + kPgEpochMicros;
}

}  // namespace vaskor::persistence
