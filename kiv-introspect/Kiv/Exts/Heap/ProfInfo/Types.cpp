// Module Kiv.Exts.Heap.ProfInfo.Types: the textual form of the newtype StgTSOProfInfo.
#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"

#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"

namespace Kiv::Exts::Heap::ProfInfo::Types {

using rts::Ref;
namespace D = Kiv::Internal::Derived;
namespace S = Kiv::Internal::Show;
namespace KT = Kiv::Types;

namespace {

// Builds the text from its end backwards: "}" and, above precedence 10, ")" go in front of s; then
// the Maybe value at precedence 0, then the prefix, and finally "(" in the parenthesised case.
Ref shows_prec(Ref p, Ref x, Ref s) {
  bool paren = D::precedence(p) > 10;
  Ref t = D::text("}", paren ? KT::op_colon(KT::C_h(')'), s) : s);
  t = D::shows_field(S::Show_Maybe(Show_CostCentreStack), 0, x, t);
  t = D::text("StgTSOProfInfo {cccs = ", t);
  return paren ? KT::op_colon(KT::C_h('('), t) : t;
}
// show uses precedence 0 and an empty tail, so the result is never parenthesised.
Ref show(Ref x) { return shows_prec(KT::I_h(0), x, KT::Nil); }
Ref shows(Ref x, Ref s) { return shows_prec(KT::I_h(0), x, s); }
// The list form shows each element with shows, at precedence 0.
Ref show_list(Ref xs, Ref s) { return S::showList__(RTS_FUN(shows), xs, s); }

}  // namespace

// The three slots are filled in the order shows_prec, show, show_list.
KIV_STATIC_RECORD(Show_StgTSOProfInfo, S::C_Show, 3, KIV_F(shows_prec), KIV_F(show),
                  KIV_F(show_list));

}  // namespace Kiv::Exts::Heap::ProfInfo::Types
