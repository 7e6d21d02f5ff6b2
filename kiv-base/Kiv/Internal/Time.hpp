// Module Kiv.Internal.Time: calendar times in UTC, a day number and the time of day.
#pragma once

#include <cstdint>

#include "Kiv/Internal/Time.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Time {

/*
 * UTCTime day time: `day` is an Integer, the modified Julian day (1858-11-17 is day 0, so
 * 1970-01-01 is day 40587); `time` is an Integer, picoseconds since midnight.  A time since the
 * POSIX epoch (1970-01-01 00:00 UTC, no leap seconds) is an Integer count of picoseconds.
 */
inline constexpr int64_t kEpochDay = 40587;
inline constexpr int64_t kPicosPerDay = INT64_C(86400) * 1000000000000;

}  // namespace Kiv::Internal::Time
