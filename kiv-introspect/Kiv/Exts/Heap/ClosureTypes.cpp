// Module Kiv.Exts.Heap.ClosureTypes: the header sizes and the conversion from a number.
#include "Kiv/Exts/Heap/ClosureTypes.hpp"

#include "Kiv/Internal/Enum.hpp"

namespace Kiv::Exts::Heap::ClosureTypes {

using rts::Ref;

namespace {

// The number of prebuilt constructors; the assertion ties their numbering to the run-time layer's
// closure-type numbers.
constexpr uint64_t kTypes = sizeof ClosureType_closure_tbl / sizeof ClosureType_closure_tbl[0];
static_assert(kTypes == rts::N_CLOSURE_TYPES + 1, "numbered as the run-time layer numbers them");

// Builds the value for a number outside the table by applying the enumeration's toEnum to it as an
// Int.
Ref convert(uint64_t n) {
  return rts::apply(Kiv::Internal::Enum::toEnum(Enum_ClosureType), Types::I_h(int64_t(n)));
}

}  // namespace

Ref closureTypeHeaderSize(Ref type) {
  // Subtracting one from the constructor number gives the index that closure_type_of uses for the
  // same value.
  unsigned n = rts::con_number(rts::eval(type)) - 1;
  return Types::I_h(rts::header_words_plain(n));
}
constinit const Ref closureTypeHeaderSize_closure = RTS_FUN(closureTypeHeaderSize);

Ref closure_type_of(uint64_t n) {
  // Numbers inside the table share its static closure; any other number gets a lazy thunk that
  // calls convert.
  return n < kTypes ? ClosureType_closure_tbl[n] : rts::thunk<convert>(n);
}

}  // namespace Kiv::Exts::Heap::ClosureTypes
