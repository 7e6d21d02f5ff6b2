// Module Data.Array.IO.Internals: identity and conversions of the mutable unboxed arrays of IO.
#include "Data/Array/IO/Internals.hpp"

#include "Data/Array/Base/UnboxedFrame.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Data::Array::IO::Internals {

using rts::Ref;
using rts::World;
namespace frame = ::Data::Array::Base::unboxed::frame;

Ref Eq_IOUArray_op_slash_eq(Ref a, Ref b) {
  Ref x = frame::bytes(rts::eval(a).obj());
  Ref y = frame::bytes(rts::eval(b).obj());
  return x.obj() == y.obj() ? Kiv::Types::False : Kiv::Types::True;
}
constinit const Ref Eq_IOUArray_op_slash_eq_closure = RTS_FUN(Eq_IOUArray_op_slash_eq);
KIV_STATIC_RECORD(Eq_IOUArray, Kiv::Classes::C_Eq, 2,
                  KIV_F(::Data::Array::Base::Eq_STUArray_op_eq_eq), KIV_F(Eq_IOUArray_op_slash_eq));

// An IOUArray is its STUArray: the conversions are those of the ST arrays, run in IO.
Ref castIOUArray(Ref arr, World w) { return ::Data::Array::Base::castSTUArray(arr, w); }
Ref unsafeThawIOUArray(Ref arr, World w) { return ::Data::Array::Base::unsafeThawSTUArray(arr, w); }
Ref thawIOUArray(Ref arr, World w) { return ::Data::Array::Base::thawSTUArray(arr, w); }
Ref unsafeFreezeIOUArray(Ref arr, World w) {
  return ::Data::Array::Base::unsafeFreezeSTUArray(arr, w);
}

constinit const Ref castIOUArray_closure = RTS_FUN(castIOUArray);
constinit const Ref unsafeThawIOUArray_closure = RTS_FUN(unsafeThawIOUArray);
constinit const Ref thawIOUArray_closure = RTS_FUN(thawIOUArray);
constinit const Ref unsafeFreezeIOUArray_closure = RTS_FUN(unsafeFreezeIOUArray);

}  // namespace Data::Array::IO::Internals
