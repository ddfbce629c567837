// Times as the stores keep them: UTC microseconds since the Unix epoch, the resolution
// of PostgreSQL's TIMESTAMPTZ, and the conversions to and from whole epoch seconds.
#pragma once

#include <cstdint>
#include <optional>

namespace vaskor::persistence {

// First and last second of the proleptic Gregorian years -262143 and 262142, the span
// a time given in epoch seconds may take.
inline constexpr std::int64_t kMinEpochSecs = -8'334'601'228'800;
inline constexpr std::int64_t kMaxEpochSecs = 8'210'266'876'799;

// Microseconds since the epoch for `secs`, or nothing outside the span above.
std::optional<std::int64_t> epoch_secs_to_micros(std::int64_t secs);

// Whole seconds, rounded down (so 0.25 s before the epoch gives -1).
std::int64_t micros_to_epoch_secs(std::int64_t micros);

// Nanoseconds to microseconds, rounded down.
std::int64_t nanos_to_micros(std::int64_t nanos);

// The binary TIMESTAMPTZ value (microseconds since 2000-01-01 UTC).
std::int64_t micros_to_pg(std::int64_t unix_micros);
// And back, for finite server values (the readers refuse +-infinity before converting);
// nothing for a time too late for 64-bit Unix microseconds (from January 294247 on).
std::optional<std::int64_t> pg_to_micros(std::int64_t pg_micros);

}  // namespace vaskor::persistence
