// Module System.Directory.Internal.C_utimensat: the times utimensat takes and the call itself.
#pragma once

#include <cstdint>
#include <ctime>

#include "System/Directory/Internal/C_utimensat.data.hpp"
#include "rts/rts.hpp"

namespace System::Directory::Internal::C_utimensat {

/*
 * A CTimeSpec is stored as struct timespec: 16 bytes, alignment 8, seconds at byte 0 and
 * nanoseconds at byte 8; element i of an array at byte 16 * i.
 */
extern const rts::Ref Storable_CTimeSpec;
/// The CTimeSpec that leaves a time unchanged (UTIME_OMIT in the nanoseconds).
extern const rts::Ref utimeOmit;

/// toCTimeSpec t: the seconds and nanoseconds of a time given in picoseconds since the epoch
/// (an Integer), rounded down to the nanosecond: -1.5 s gives {-2, 500000000}.  A time whose
/// seconds do not fit time_t raises an IOException of kind InvalidArgument.
rts::Ref toCTimeSpec(rts::Ref picoseconds);
struct timespec to_timespec(rts::Ref picoseconds);

/// c_utimensat dirfd path times flags: the C call (path and times are Ptr values), its result.
rts::Ref c_utimensat(rts::Ref dirfd, rts::Ref path, rts::Ref times, rts::Ref flags, rts::World);

extern const rts::Ref toCTimeSpec_closure, c_utimensat_closure;

}  // namespace System::Directory::Internal::C_utimensat
