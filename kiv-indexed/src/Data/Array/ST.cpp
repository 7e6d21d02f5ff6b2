// Module Data.Array.ST: runSTArray and runSTUArray.
#include "Data/Array/ST.hpp"

#include "Kiv/Internal/Base.hpp"

namespace Data::Array::ST {

using rts::Ref;

// The thread that could write the array has ended, so sharing its storage is safe.
Ref runSTArray(Ref action) {
  Ref marr = Kiv::Internal::Base::run_action(action);
  return Kiv::Internal::Arr::unsafeFreezeSTArray(marr, rts::World{});
}

Ref runSTUArray(Ref action) {
  Ref marr = Kiv::Internal::Base::run_action(action);
  return Base::unsafeFreezeSTUArray(marr, rts::World{});
}

constinit const Ref runSTArray_closure = RTS_FUN(runSTArray);
constinit const Ref runSTUArray_closure = RTS_FUN(runSTUArray);

}  // namespace Data::Array::ST
