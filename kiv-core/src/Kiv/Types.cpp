// Module Kiv.Types: isTrue#, the evidence selectors and the kind wrappers; the data types and the
// type metadata come from the tables (Types.data, TypesPrim.data).
#include "Kiv/Types.hpp"

#include <utility>

namespace Kiv::Types {

namespace {
template <size_t... I>
constexpr SmallInts small_int_boxes(std::index_sequence<I...>) {
  return SmallInts{{{&I_h_info.info, {rts::Word(kSmallIntMin + int64_t(I))}}...}};
}
}  // namespace

constinit const SmallInts small_ints =
    small_int_boxes(std::make_index_sequence<size_t(kSmallIntMax - kSmallIntMin + 1)>{});

constinit const rts::Ref isTrue_h_closure = RTS_FUN(isTrue_h);

void eq_sel(rts::Ref evidence) { rts::demand(evidence); }
void heq_sel(rts::Ref evidence) { rts::demand(evidence); }
void coercible_sel(rts::Ref evidence) { rts::demand(evidence); }
constinit const rts::Ref eq_sel_closure = RTS_FUN(eq_sel);
constinit const rts::Ref heq_sel_closure = RTS_FUN(heq_sel);
constinit const rts::Ref coercible_sel_closure = RTS_FUN(coercible_sel);

rts::Ref S_WKindRepVar(rts::Ref index) {
  rts::Ref i = rts::eval(index);
  return KindRepVar(int64_t(rts::raw_field(i.obj(), I_h_slot[0])));
}
constinit const rts::Ref S_WKindRepVar_closure = RTS_FUN(S_WKindRepVar);

rts::Ref S_WKindRepTYPE(rts::Ref rep) { return KindRepTYPE(rep); }
constinit const rts::Ref S_WKindRepTYPE_closure = RTS_FUN(S_WKindRepTYPE);

}  // namespace Kiv::Types
