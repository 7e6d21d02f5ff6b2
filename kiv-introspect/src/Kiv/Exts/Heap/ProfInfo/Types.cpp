// Module Kiv.Exts.Heap.ProfInfo.Types: the textual form of the newtype StgTSOProfInfo.
#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"

namespace Kiv::Exts::Heap::ProfInfo::Types {

using rts::Ref;
namespace Derived = Kiv::Internal::Derived;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace Generics = Kiv::Internal::Generics;

namespace {

// Builds the text from its end backwards: first "}" before s (with ")" between them when
// parenthesised), then the field's text, then the prefix, then "(". At precedence 11 with Nothing
// this gives "(StgTSOProfInfo {cccs = Nothing})".
Ref shows_prec(Ref p, Ref x, Ref s) {
  // The threshold is 10, so only precedence 11 and above, as in a constructor argument, adds
  // parentheses.
  bool paren = Derived::precedence(p) > 10;
  Ref t = Derived::text("}", paren ? KT::op_colon(KT::C_h(')'), s) : s);
  // x is the Maybe value itself, because the newtype shares its representation, so no field is
  // taken out before showing it at precedence 0.
  t = Derived::shows_field(Show::Show_Maybe(Show_CostCentreStack), 0, x, t);
  t = Derived::text("StgTSOProfInfo {cccs = ", t);
  return paren ? KT::op_colon(KT::C_h('('), t) : t;
}
Ref show(Ref x) { return shows_prec(KT::I_h(0), x, KT::Nil); }
Ref shows(Ref x, Ref s) { return shows_prec(KT::I_h(0), x, s); }
Ref show_list(Ref xs, Ref s) { return Show::showList__(RTS_FUN(shows), xs, s); }

}  // namespace

// The methods go in the record's order: shows_prec, show, show_list.
KIV_STATIC_RECORD(Show_StgTSOProfInfo, Show::C_Show, 3, KIV_F(shows_prec), KIV_F(show),
                  KIV_F(show_list));

namespace {
// Maybe's instance applies unchanged, because a StgTSOProfInfo is its Maybe CostCentreStack.
Ref eq_record() { return KB::Eq_Maybe(Eq_CostCentreStack); }
Ref ord_record() { return KB::Ord_Maybe(Ord_CostCentreStack); }
// Each record is built on first demand and then shared by every later use.
constinit rts::StaticThunk eq_closure = rts::static_thunk<eq_record>();
constinit rts::StaticThunk ord_closure = rts::static_thunk<ord_record>();

// x is wrapped without being evaluated. The three M1 levels stand for the datatype, the
// constructor and the selector.
Ref from(Ref x) { return Generics::M1(Generics::M1(Generics::M1(Generics::K1(x)))); }
Ref to(Ref rep) {
  // Each level is evaluated before its only field is taken. The field inside K1 is returned
  // unevaluated.
  for (int level = 0; level < 3; level++) rep = Generics::M1_field<0>(rts::eval(rep));
  return Generics::K1_field<0>(rts::eval(rep));
}
Ref make_meta() {
  Ref field = Generics::MetaSel(KB::Just(CString::lit("cccs")), Generics::NoSourceUnpackedness,
                                Generics::NoSourceStrictness, Generics::DecidedLazy);
  Ref con = Generics::MetaCons(CString::lit("StgTSOProfInfo"), Generics::Prefix, KT::True,
                               KT::op_colon(field, KT::Nil));
  // The True in this MetaData is what marks the type as a newtype.
  return Generics::MetaData(CString::lit("StgTSOProfInfo"),
                            CString::lit("Kiv.Exts.Heap.ProfInfo.Types"),
                            CString::lit("kiv-introspect"), KT::True, KT::op_colon(con, KT::Nil));
}
constinit rts::StaticThunk meta_closure = rts::static_thunk<make_meta>();
}  // namespace

constinit const Ref Eq_StgTSOProfInfo = RTS_UNTAGGED(eq_closure);
constinit const Ref Ord_StgTSOProfInfo = RTS_UNTAGGED(ord_closure);
KIV_STATIC_RECORD(Generic_StgTSOProfInfo, Generics::C_Generic, 2, KIV_F(from), KIV_F(to));
constinit const Ref Generic_StgTSOProfInfo_meta = RTS_UNTAGGED(meta_closure);

// Both functions are the identity, so StgTSOProfInfo(cccs(x)) is x itself.
Ref StgTSOProfInfo(Ref cccs) { return cccs; }
Ref cccs(Ref info) { return info; }
constinit const Ref StgTSOProfInfo_closure = RTS_FUN(StgTSOProfInfo);
constinit const Ref cccs_closure = RTS_FUN(cccs);

}  // namespace Kiv::Exts::Heap::ProfInfo::Types
