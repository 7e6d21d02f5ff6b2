// Module Kiv.Exts.Heap.ClosureTypes: the header sizes and the conversion from a number.
#include "Kiv/Exts/Heap/ClosureTypes.hpp"

#include "Kiv/Internal/Enum.hpp"

namespace Kiv::Exts::Heap::ClosureTypes {

using rts::Ref;

namespace {

// The constructors mirror rts::ClosureType, N_CLOSURE_TYPES last (the table's `mirror` line).
constexpr uint64_t kTypes = sizeof ClosureType_closure_tbl / sizeof ClosureType_closure_tbl[0];

Ref convert(uint64_t n) {
  return rts::apply(Kiv::Internal::Enum::toEnum(Enum_ClosureType), Types::I_h(int64_t(n)));
}

}  // namespace

Ref closureTypeHeaderSize(Ref type) {
  return Types::I_h(rts::header_words_plain(ClosureType_mirror(rts::eval(type))));
}
constinit const Ref closureTypeHeaderSize_closure = RTS_FUN(closureTypeHeaderSize);

Ref closure_type_of(uint64_t n) {
  return n < kTypes ? ClosureType_closure_tbl[n] : rts::thunk<convert>(n);
}

}  // namespace Kiv::Exts::Heap::ClosureTypes
