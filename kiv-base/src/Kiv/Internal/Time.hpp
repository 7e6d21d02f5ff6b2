// Module Kiv.Internal.Time: calendar times in UTC, a day number and the time of day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

/*
 * Note [The text of a UTCTime]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A time is written as its proleptic Gregorian date, the time of day and the zone:
 *
 *   1999-12-31 23:59:59.25 UTC
 *
 * The year has at least four digits and a '-' before it when negative (year 0 is 1 BC, so day
 * -678942 is "-0001-12-31"); the day number is converted exactly, whatever its size.  The seconds
 * have two digits and, when the time is not a whole second, a '.' and at most 12 more without
 * trailing zeros.  A time of day outside [0, 24 h) is written as 23:59 and the seconds left over,
 * so a leap second reads "23:59:60.5" and every value has a text of its own.  The text is never
 * in parentheses.
 *
 * The reader takes what the writer writes, with any white space before the text, one or more
 * spaces between its three parts and any parentheses around it: a valid date (the day must exist
 * in its month), hours 00-23 and minutes 00-59 of two digits, seconds of one or more digits with
 * an optional '-' and a fraction of 1 to 12 digits, then the word UTC.  It gives one reading or
 * none.
 */

/// The time at the front of `text`, as the reader reads it without parentheses (white space
/// before it included), and in `used` the bytes it takes; a null reference when the text does not
/// open with a time, or when a byte past ASCII would decide (a no-break space, a letter after the
/// zone), as such a text is for the reader over characters.
rts::Ref utc_time_prefix(std::string_view text, size_t& used);

/// Eq UTCTime: the same day and the same time of day (integerEq# on each).
/// Show UTCTime and Read UTCTime: the text above; showsPrec ignores the precedence.
extern const rts::Ref Eq_UTCTime, Show_UTCTime, Read_UTCTime;
rts::Ref Eq_UTCTime_op_eq_eq(rts::Ref a, rts::Ref b);
rts::Ref Eq_UTCTime_op_slash_eq(rts::Ref a, rts::Ref b);
rts::Ref Show_UTCTime_showsPrec(rts::Ref p, rts::Ref x, rts::Ref s);
rts::Ref Show_UTCTime_show(rts::Ref x);
rts::Ref Read_UTCTime_readsPrec(rts::Ref p, rts::Ref s);

}  // namespace Kiv::Internal::Time
