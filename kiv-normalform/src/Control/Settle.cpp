// Module Control.Settle: the selectors, the operations, the generic traversal and the instances.
#include "Control/Settle.hpp"

#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"

namespace Control::Settle {

using rts::Ref;
namespace KivInternal = Kiv::Internal;

namespace {

// A reference to the shared unit value (no start-up code).
constinit const Ref& kUnit = Kiv::Tuple::Unit;

// The constructor number (from 1, as the tag says) of an evaluated value.
unsigned con_tag(Ref v) { return v.tag(); }

// Does not evaluate the field itself. settle_with, demand or settle_chars does that afterwards.
Ref eval_field(Ref v, unsigned i) { return rts::field(v.obj(), i); }

// The operation op on x.  The head-form operation, the most common element operation, is done
// here without a call through the function value.
inline void settle_with(Ref op, Ref x) {
  // Compares raw bits with the rwhnf function value. Only that exact closure takes the shortcut;
  // any other closure goes through rts::apply.
  if (op.bits == RTS_FUN(rwhnf).bits)
    rts::demand(x);
  else
    rts::apply(op, x);
}

// A character list: every cell, and every character to head form.  Constant stack.
void settle_chars(Ref s) {
  // Loops over the tail instead of recursing, so a long string needs no extra stack. Each cell is
  // evaluated before its character is forced.
  for (;;) {
    Ref c = rts::eval(s);
    if (con_tag(c) == Kiv::Types::Nil_con) return;
    rts::demand(Kiv::Types::op_colon_field<0>(c));
    s = Kiv::Types::op_colon_field<1>(c);
  }
}

}  // namespace

// ---- Selectors ----------------------------------------------------------------------------------

Ref rnf(Ref record) { return rts::eval(record); }
// An NFData record here is itself the rnf function value (see NFData_##T below), so both selectors
// only evaluate it.
Ref grnf(Ref record) { return rts::eval(record); }
// NFData1 records have two fields: field 0 builds the NFData of an element record, and field 1 is
// liftRnf.
KIV_SELECTOR(S_p1NFData1, 0);
KIV_SELECTOR(liftRnf, 1);
// In NFData2 records, field 0 turns a record into an NFData1 record, and field 1 is liftRnf2.
KIV_SELECTOR(S_p1NFData2, 0);
KIV_SELECTOR(liftRnf2, 1);
constinit const Ref rnf_closure = RTS_FUN(rnf), grnf_closure = RTS_FUN(grnf);

// ---- Operations ---------------------------------------------------------------------------------

Ref settle(Ref d, Ref x, Ref y) {
  // x is settled fully with d before y is evaluated, and d's unit result is discarded.
  rts::apply(d, x);
  return rts::eval(y);
}

Ref op_dollar_bang_bang(Ref d, Ref g, Ref x) {
  // g receives x only after d has settled it.
  rts::apply(d, x);
  return rts::apply(g, x);
}

namespace {
// The continuation of <$!!>: g x suspended, settled with db, handed to pure as that same value.
Ref settle_then_pure(Ref applicative, Ref db, Ref g, Ref x) {
  // g x is suspended rather than run, so the object db settles is the same one given to pure and
  // is not evaluated twice.
  Ref v = rts::suspend_apply(g, x);
  rts::apply(db, v);
  // Field 1 of the Applicative record is called as pure with the settled value.
  return KivInternal::call(applicative, 1, v);
}
}  // namespace

Ref op_lt_dollar_bang_bang_gt(Ref monad, Ref db, Ref g, Ref act) {
  // Field 0 of the Monad record is its Applicative record, kept for pure. Field 1 is called as
  // bind with act and the continuation closure.
  Ref applicative = KivInternal::select(monad, 0);
  return KivInternal::call(monad, 1, act, rts::closure<settle_then_pure>(applicative, db, g));
}

Ref force(Ref d, Ref x) {
  // x itself is returned in head form, not d's unit result.
  rts::apply(d, x);
  return rts::eval(x);
}

Ref rwhnf(Ref x) {
  // Only the outermost constructor is forced; the components stay unevaluated.
  rts::demand(x);
  return kUnit;
}

// The element operation is handed to liftRnf, field 1 of the given record.
Ref rnf1(Ref d1, Ref da) { return rts::apply(liftRnf(d1), da); }
Ref rnf2(Ref d2, Ref da, Ref db) { return rts::apply(liftRnf2(d2), da, db); }

constinit const Ref settle_closure = RTS_FUN(settle),
                    op_dollar_bang_bang_closure = RTS_FUN(op_dollar_bang_bang),
                    op_lt_dollar_bang_bang_gt_closure = RTS_FUN(op_lt_dollar_bang_bang_gt),
                    force_closure = RTS_FUN(force), rwhnf_closure = RTS_FUN(rwhnf),
                    rnf1_closure = RTS_FUN(rnf1), rnf2_closure = RTS_FUN(rnf2);

// ---- Defaults -----------------------------------------------------------------------------------

namespace {
// `traverse` is grnf already applied to its witness, shared by every call; from x stays suspended
// until the representation's instance inspects it.
Ref generic_rnf(Ref traverse, Ref generic, Ref x) {
  // x's representation is built lazily through from of the Generic record and then traversed.
  return rts::apply(traverse, rts::suspend_apply(Kiv::Internal::Generics::from(generic), x));
}
Ref generic_rnf1(Ref traverse, Ref generic1, Ref x) {
  return rts::apply(traverse, rts::suspend_apply(Kiv::Internal::Generics::from1(generic1), x));
}
}  // namespace

Ref NFData_default_rnf(Ref, Ref generic, Ref gnf) {
  // gnf applied to RnfArgs0 is suspended once and captured in the closure with the Generic record,
  // so every rnf call of the instance reuses one traversal.
  return rts::closure<generic_rnf>(rts::suspend_apply(gnf, RnfArgs0), generic);
}

Ref NFData1_default_liftRnf(Ref, Ref generic1, Ref gnf, Ref r) {
  // Same construction with the element operation r given to gnf in place of RnfArgs0.
  return rts::closure<generic_rnf1>(rts::suspend_apply(gnf, r), generic1);
}

constinit const Ref NFData_default_rnf_closure = RTS_FUN(NFData_default_rnf),
                    NFData1_default_liftRnf_closure = RTS_FUN(NFData1_default_liftRnf);

// ---- The generic traversal ----------------------------------------------------------------------

Ref GNFData_V1(Ref, Ref x) {
  // No component exists to settle, so head form is the whole work.
  rts::demand(x);
  return kUnit;
}

Ref GNFData_U1(Ref, Ref x) {
  rts::demand(x);
  return kUnit;
}

Ref GNFData_M1(Ref inner, Ref w, Ref x) {
  // The inner traversal is specialised to w before x is evaluated. Then the M1 wrapper is removed
  // and its content handed on.
  Ref go = rts::apply(inner, w);
  x = rts::eval(x);
  return rts::apply(go, KivInternal::Generics::M1_field<0>(x));
}

Ref GNFData_op_colon_star_colon(Ref l, Ref r, Ref w, Ref x) {
  // Both halves of a product are settled, left before right.
  x = rts::eval(x);
  rts::apply(l, w, KivInternal::Generics::op_colon_star_colon_field<0>(x));
  return rts::apply(r, w, KivInternal::Generics::op_colon_star_colon_field<1>(x));
}

Ref GNFData_op_colon_plus_colon(Ref l, Ref r, Ref w, Ref x) {
  x = rts::eval(x);
  // Only one side of a sum is present. Tag L1 selects l, and any other tag is read as R1.
  if (con_tag(x) == KivInternal::Generics::L1_con)
    return rts::apply(l, w, KivInternal::Generics::L1_field<0>(x));
  return rts::apply(r, w, KivInternal::Generics::R1_field<0>(x));
}

Ref GNFData_K1(Ref dc, Ref, Ref x) {
  // At a field, the record dc of the field's type settles it. w goes unused here.
  x = rts::eval(x);
  return rts::apply(dc, KivInternal::Generics::K1_field<0>(x));
}

Ref GNFData_URec(Ref, Ref x) {
  rts::demand(x);
  return kUnit;
}

Ref GNFData_Par1(Ref w, Ref x) {
  // Par1 holds a direct occurrence of the parameter, so the element operation w settles it.
  x = rts::eval(x);
  return rts::apply(w, KivInternal::Generics::Par1_field<0>(x));
}

Ref GNFData_Rec1(Ref d1, Ref w, Ref x) {
  // liftRnf of the functor's record d1, given w, settles the content of Rec1.
  Ref go = rts::apply(liftRnf(d1), w);
  x = rts::eval(x);
  return rts::apply(go, KivInternal::Generics::Rec1_field<0>(x));
}

Ref GNFData_op_colon_dot_colon(Ref d1, Ref gh, Ref w, Ref x) {
  // gh applied to w settles the inner layer, and that operation is lifted through the outer
  // functor's record d1.
  Ref go = rts::apply(liftRnf(d1), rts::apply(gh, w));
  x = rts::eval(x);
  return rts::apply(go, KivInternal::Generics::Comp1_field<0>(x));
}

constinit const Ref GNFData_V1_closure = RTS_FUN(GNFData_V1),
                    GNFData_U1_closure = RTS_FUN(GNFData_U1),
                    GNFData_M1_closure = RTS_FUN(GNFData_M1),
                    GNFData_op_colon_star_colon_closure = RTS_FUN(GNFData_op_colon_star_colon),
                    GNFData_op_colon_plus_colon_closure = RTS_FUN(GNFData_op_colon_plus_colon),
                    GNFData_K1_closure = RTS_FUN(GNFData_K1),
                    GNFData_URec_closure = RTS_FUN(GNFData_URec),
                    GNFData_Par1_closure = RTS_FUN(GNFData_Par1),
                    GNFData_Rec1_closure = RTS_FUN(GNFData_Rec1),
                    GNFData_op_colon_dot_colon_closure = RTS_FUN(GNFData_op_colon_dot_colon);

// ---- Head form only -----------------------------------------------------------------------------

#define X(T) constinit const Ref NFData_##T = RTS_FUN(rwhnf);
// The NFData of each head-form type is rwhnf itself, so settle_with takes its shortcut for
// elements of these types.
KIV_NF_HEAD_FORM_TYPES(X)
#undef X

namespace {
// The element operation is ignored: only the outer value is brought to head form.
Ref head_form_lift(Ref, Ref x) { return rwhnf(x); }
Ref head_form_lift2(Ref, Ref, Ref x) { return rwhnf(x); }
Ref head_form_nfdata(Ref) { return rwhnf_closure; }
// Declared ahead because NFData2_HeadForm refers to it, while its body refers to NFData1_HeadForm,
// which is defined in between.
Ref head_form_nfdata1(Ref);
}  // namespace

KIV_STATIC_RECORD(NFData1_HeadForm, C_NFData1, 2, KIV_F(head_form_nfdata), KIV_F(head_form_lift));
KIV_STATIC_RECORD(NFData2_HeadForm, C_NFData2, 2, KIV_F(head_form_nfdata1), KIV_F(head_form_lift2));
namespace {
// Returns the one shared record whatever the argument.
Ref head_form_nfdata1(Ref) { return NFData1_HeadForm; }
}  // namespace
constinit const Ref NFData1_IORef = NFData1_HeadForm, NFData1_STRef = NFData1_HeadForm,
                    NFData1_MVar = NFData1_HeadForm, NFData1_Ptr = NFData1_HeadForm,
                    NFData1_FunPtr = NFData1_HeadForm, NFData2_STRef = NFData2_HeadForm;

// ---- Alternatives -------------------------------------------------------------------------------

Ref NFData_Maybe(Ref da, Ref x) {
  x = rts::eval(x);
  // Nothing carries no value; only the content of Just goes to da.
  return con_tag(x) == KivInternal::Base::Nothing_con
             ? kUnit
             : rts::apply(da, KivInternal::Base::Just_field<0>(x));
}
constinit const Ref NFData_Maybe_closure = RTS_FUN(NFData_Maybe);
// One function fills both fields. NFData_Maybe applied to an element record gives Maybe's NFData,
// and applied to da and the value it acts as liftRnf.
KIV_STATIC_RECORD(NFData1_Maybe, C_NFData1, 2, KIV_F(NFData_Maybe), KIV_F(NFData_Maybe));

Ref NFData_Either(Ref da, Ref db, Ref x) {
  x = rts::eval(x);
  if (con_tag(x) == KivInternal::Base::Left_con)
    return rts::apply(da, KivInternal::Base::Left_field<0>(x));
  return rts::apply(db, KivInternal::Base::Right_field<0>(x));
}
constinit const Ref NFData_Either_closure = RTS_FUN(NFData_Either);

Ref NFData1_Either(Ref da) {
  // Applied to db, lift gives Either's NFData, and applied to db and x it settles. So the one
  // partial application serves as both fields.
  Ref lift = rts::apply(NFData_Either_closure, da);
  return C_NFData1(lift, lift);
}
constinit const Ref NFData1_Either_closure = RTS_FUN(NFData1_Either);
// Field 0 takes the left record and gives an NFData1 record, and field 1 takes both operations and
// the value.
KIV_STATIC_RECORD(NFData2_Either, C_NFData2, 2, KIV_F(NFData1_Either), KIV_F(NFData_Either));

// ---- Products -----------------------------------------------------------------------------------

namespace {

// The operations ops[0..n-1] on the components of x, left to right, after head form.
Ref settle_components(const Ref* ops, unsigned n, Ref x) {
  // x is brought to head form once, then each component is settled in order. Each component's own
  // evaluation happens inside settle_with.
  x = rts::eval(x);
  for (unsigned i = 0; i < n; i++) settle_with(ops[i], eval_field(x, i));
  return kUnit;
}

// One operation per component, then the value: the NFData instance of a product of
// sizeof...(Rs) - 1 components, and with the last operation an element operation its liftRnf.
template <class... Rs>
Ref product_rnf(Rs... args) {
  // The last argument is the value and the rest are the operations. For example, three arguments
  // settle a pair with the first two.
  const Ref a[] = {args...};
  return settle_components(a, sizeof...(Rs) - 1, a[sizeof...(Rs) - 1]);
}

// Maps every index of a pack to Ref, so N indices give N Ref parameters.
template <class T, size_t>
using Same = T;

template <size_t N, class Seq = std::make_index_sequence<N>>
struct Product;
template <size_t N, size_t... I>
struct Product<N, std::index_sequence<I...>> {
  // N + 1 arguments: N operations and the value.
  static Ref rnf(Same<Ref, I>... ops, Ref x) {
    // rnf is a plain function of N + 1 Ref parameters, so RTS_FUN can take its address as a
    // function value of that arity.
    return product_rnf<Same<Ref, I>..., Ref>(ops..., x);
  }
};

template <size_t N, class Seq = std::make_index_sequence<N - 1>>
struct Lift1;
template <size_t N, size_t... I>
struct Lift1<N, std::index_sequence<I...>> {
  // The NFData1 record of the product of N components from the first N-1 records.
  static Ref make(Same<Ref, I>... ds) {
    // lift is Product<N>::rnf still waiting for the last component's operation and the value.
    // Given the element record it becomes an NFData, and given that operation and the value it is
    // liftRnf.
    Ref lift = rts::apply(RTS_FUN(&Product<N>::rnf), ds...);
    return C_NFData1(lift, lift);
  }
};

template <size_t N, class Seq = std::make_index_sequence<N - 2>>
struct Lift2;
template <size_t N, size_t... I>
struct Lift2<N, std::index_sequence<I...>> {
  // The NFData2 record of the product of N components from the first N-2 records.
  static Ref make(Same<Ref, I>... ds) {
    // one is Lift1<N>::make still waiting for the next-to-last record, which turns it into the
    // NFData1 record.
    Ref one = rts::apply(RTS_FUN(&Lift1<N>::make), ds...);
    // lift2 waits for the last two operations and the value.
    Ref lift2 = rts::apply(RTS_FUN(&Product<N>::rnf), ds...);
    return C_NFData2(one, lift2);
  }
};

}  // namespace

constinit const Ref NFData_Solo = RTS_FUN(&Product<1>::rnf);
// With one component, field 0 applied to the element record gives the NFData, and the same
// function applied to the operation and the value is liftRnf.
KIV_STATIC_RECORD(NFData1_Solo_rec, C_NFData1, 2, KIV_F(&Product<1>::rnf), KIV_F(&Product<1>::rnf));
constinit const Ref NFData1_Solo = NFData1_Solo_rec;

// Pairs get a static NFData2 record because Lift1<2>::make already takes exactly the one record
// that field 0 is given. Lift2 is used only from size 3 upward.
KIV_STATIC_RECORD(NFData2_Tuple2_rec, C_NFData2, 2, KIV_F(&Lift1<2>::make),
                  KIV_F(&Product<2>::rnf));

#define X(N)                                                       \
  constinit const Ref NFData_Tuple##N = RTS_FUN(&Product<N>::rnf), \
                      NFData1_Tuple##N = RTS_FUN(&Lift1<N>::make);
// Every size listed by KIV_NF_TUPLE_SIZES gets its NFData and its NFData1 builder.
KIV_NF_TUPLE_SIZES(X)
#undef X
constinit const Ref NFData2_Tuple2 = NFData2_Tuple2_rec;
#define X(N) constinit const Ref NFData2_Tuple##N = RTS_FUN(&Lift2<N>::make)
X(3);
X(4);
X(5);
X(6);
X(7);
X(8);
X(9);
#undef X

// ---- Sequences ----------------------------------------------------------------------------------

Ref NFData_List(Ref da, Ref xs) {
  // Walks the spine in a loop, so a long list needs no extra stack. Each cell is evaluated before
  // its element is settled, and the loop ends only at Nil.
  for (;;) {
    Ref c = rts::eval(xs);
    if (con_tag(c) == Kiv::Types::Nil_con) return kUnit;
    settle_with(da, Kiv::Types::op_colon_field<0>(c));
    xs = Kiv::Types::op_colon_field<1>(c);
  }
}
constinit const Ref NFData_List_closure = RTS_FUN(NFData_List);
KIV_STATIC_RECORD(NFData1_List, C_NFData1, 2, KIV_F(NFData_List), KIV_F(NFData_List));

Ref NFData_NonEmpty(Ref da, Ref xs) {
  xs = rts::eval(xs);
  // The head is settled through rts::apply even when da is rwhnf; the tail then goes through
  // NFData_List and its shortcut.
  rts::apply(da, KivInternal::Base::op_colon_bar_field<0>(xs));
  return NFData_List(da, KivInternal::Base::op_colon_bar_field<1>(xs));
}
constinit const Ref NFData_NonEmpty_closure = RTS_FUN(NFData_NonEmpty);
KIV_STATIC_RECORD(NFData1_NonEmpty, C_NFData1, 2, KIV_F(NFData_NonEmpty), KIV_F(NFData_NonEmpty));

// ---- Call stacks --------------------------------------------------------------------------------

Ref NFData_SrcLoc(Ref loc) {
  loc = rts::eval(loc);
  // Fields 3 to 6 are the numeric line and column fields and need only head form. Fields 0 to 2
  // are strings, settled character by character.
  for (unsigned i = 3; i < 7; i++) rts::demand(eval_field(loc, i));
  for (unsigned i = 0; i < 3; i++) settle_chars(eval_field(loc, i));
  return kUnit;
}

Ref NFData_CallStack(Ref cs) {
  for (;;) {
    Ref c = rts::eval(cs);
    // Each pushed entry settles its name and its location before the loop moves to the tail. A
    // frozen stack is unwrapped and the loop continues with the stack inside it.
    switch (con_tag(c)) {
      case KivInternal::Stack::EmptyCallStack_con:
        return kUnit;
      case KivInternal::Stack::PushCallStack_con:
        settle_chars(KivInternal::Stack::PushCallStack_field<0>(c));
        NFData_SrcLoc(KivInternal::Stack::PushCallStack_field<1>(c));
        cs = KivInternal::Stack::PushCallStack_field<2>(c);
        break;
      // Any tag other than the two above is taken to be FreezeCallStack.
      default:
        cs = KivInternal::Stack::FreezeCallStack_field<0>(c);
        break;
    }
  }
}
constinit const Ref NFData_SrcLoc_closure = RTS_FUN(NFData_SrcLoc),
                    NFData_CallStack_closure = RTS_FUN(NFData_CallStack);

}  // namespace Control::Settle
