// Module System.Directory.Internal.C_utimensat: CTimeSpec, its storage and the conversion of times.
#include "System/Directory/Internal/C_utimensat.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "kiv/values.hpp"

namespace System::Directory::Internal::C_utimensat {

using rts::Ref;
namespace Integer = Kiv::Num::Integer;
namespace IOE = Kiv::Internal::IO::Exception;

// These asserts tie the byte offsets used by load and store to this platform's struct timespec. A
// different layout stops the build instead of handing utimensat misplaced fields.
static_assert(sizeof(struct timespec) == 16 && alignof(struct timespec) == 8);
static_assert(offsetof(struct timespec, tv_sec) == 0 && offsetof(struct timespec, tv_nsec) == 8);

namespace {

using Kiv::Types::unbox_int;
// Evaluates the Ptr value and takes its raw address. Const is cast away so that store can write
// through it.
uint8_t* address(Ref p) {
  return const_cast<uint8_t*>(Kiv::Internal::Types::Ptr_field<0>(rts::eval(p)));
}

// memcpy reads each 8-byte field without needing alignment, which matters because peek_byte may
// give any byte offset.
Ref load(const uint8_t* p) {
  int64_t s, ns;
  std::memcpy(&s, p, 8);
  std::memcpy(&ns, p + 8, 8);
  return CTimeSpec(s, ns);
}

// The CTimeSpec is evaluated first so both fields can be read from it.
void store(uint8_t* p, Ref t) {
  t = rts::eval(t);
  int64_t s = CTimeSpec_field<0>(t), ns = CTimeSpec_field<1>(t);
  std::memcpy(p, &s, 8);
  std::memcpy(p + 8, &ns, 8);
}

// Both ignore their argument, so they never force it.
Ref size(Ref) { return Kiv::Types::box_int(16); }
Ref align(Ref) { return Kiv::Types::box_int(8); }
// Element i sits at byte 16 * i, so i = 2 reads bytes 32 to 47; peek_byte takes i in bytes
// instead.
Ref peek_elem(Ref p, Ref i, rts::World) { return load(address(p) + 16 * unbox_int(i)); }
Ref poke_elem(Ref p, Ref i, Ref x, rts::World) {
  store(address(p) + 16 * unbox_int(i), x);
  return Kiv::Tuple::Unit;
}
Ref peek_byte(Ref p, Ref i, rts::World) { return load(address(p) + unbox_int(i)); }
Ref poke_byte(Ref p, Ref i, Ref x, rts::World) {
  store(address(p) + unbox_int(i), x);
  return Kiv::Tuple::Unit;
}
Ref peek0(Ref p, rts::World) { return load(address(p)); }
Ref poke0(Ref p, Ref x, rts::World) {
  store(address(p), x);
  return Kiv::Tuple::Unit;
}

// A static CTimeSpec with 0 seconds and UTIME_OMIT nanoseconds. utimensat ignores tv_sec when
// tv_nsec is UTIME_OMIT.
constinit const rts::StaticObj<2> omit_closure{&CTimeSpec_info.info, {0, UTIME_OMIT}};

Ref integer(int64_t i) { return Integer::integerFromInt64_h(i); }

}  // namespace

// The Storable dictionary, with its eight methods in the order of C_Storable's fields.
KIV_STATIC_RECORD(Storable_CTimeSpec, Kiv::Internal::Foreign::C_Storable, 8, KIV_F(size),
                  KIV_F(align), KIV_F(peek_elem), KIV_F(poke_elem), KIV_F(peek_byte),
                  KIV_F(poke_byte), KIV_F(peek0), KIV_F(poke0));

constinit const Ref utimeOmit = RTS_TAGGED(omit_closure, CTimeSpec_tag);

struct timespec to_timespec(Ref picoseconds) {
  // Floor division gives the whole seconds and a fraction in [0, 1) at once, also for negative
  // times; the nanoseconds are the fraction's first nine digits.
  auto [seconds, fraction] = Integer::integerDivMod_h(picoseconds, integer(1000000000000));
  // The range check comes before integerToInt64_h so the conversion never truncates. The error
  // carries no path.
  if (Integer::integerLt_h(seconds, integer(INT64_MIN)) ||
      Integer::integerGt_h(seconds, integer(INT64_MAX))) {
    Common::raise_io(Kiv::Internal::Stack::emptyCallStack,
                     Common::io_error(IOE::InvalidArgument, "toCTimeSpec",
                                      "time out of the range of time_t", Ref{0}));
  }
  struct timespec ts;
  ts.tv_sec = Integer::integerToInt64_h(seconds);
  // The fraction lies in [0, 10^12), so the division floors. For example, 1234567891000 ps gives
  // seconds 1, fraction 234567891000 and 234567891 ns.
  ts.tv_nsec = Integer::integerToInt64_h(fraction) / 1000;
  return ts;
}

Ref toCTimeSpec(Ref picoseconds) {
  struct timespec ts = to_timespec(picoseconds);
  return CTimeSpec(ts.tv_sec, ts.tv_nsec);
}

// The return value is boxed as is. A -1 is not checked here and errno is left for the caller.
Ref c_utimensat(Ref dirfd, Ref path, Ref times, Ref flags, rts::World) {
  int r =
      ::utimensat(int(unbox_int(dirfd)), reinterpret_cast<const char*>(address(path)),
                  reinterpret_cast<const struct timespec*>(address(times)), int(unbox_int(flags)));
  return Kiv::Internal::Types::I32_h(r);
}

constinit const Ref toCTimeSpec_closure = RTS_FUN(toCTimeSpec);
constinit const Ref c_utimensat_closure = RTS_FUN(c_utimensat);

}  // namespace System::Directory::Internal::C_utimensat
