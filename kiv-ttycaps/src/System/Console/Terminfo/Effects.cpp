// Module System.Console.Terminfo.Effects.
#include "System/Console/Terminfo/Effects.hpp"

#include <iterator>

#include "Kiv/Types.hpp"

namespace System::Console::Terminfo::Effects {

using rts::Ref;
using rts::World;
namespace TerminfoBase = System::Console::Terminfo::Base;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;

// Each entry of KIV_TERMINFO_EFFECTS, from smso to bel, becomes a generic output here;
// manual_order and the wrappers below call these functions directly with a TermStr record,
// terminal and World.
KIV_TERMINFO_EFFECTS(KIV_TERMINFO_OUTPUT)

namespace {
// Enumerators follow KIV_TERMINFO_ATTRIBUTES in order, so standoutAttr_field is 0, dimAttr_field
// 4, boldAttr_field 5 and kFields 8; each value indexes Attributes_slot and is its field's
// position among sgr's parameters.
enum Field : unsigned {
#define KIV_TERMINFO_FIELD(name, ...) name##_field,
  KIV_TERMINFO_ATTRIBUTES(KIV_TERMINFO_FIELD)
#undef KIV_TERMINFO_FIELD
      kFields
};
}  // namespace

// The record is evaluated, its slot read and that evaluated too, so callers get the field's value
// rather than a suspension.
#define KIV_TERMINFO_SELECTOR(name, ...)                                             \
  Ref name(Ref a) {                                                                  \
    return rts::eval(rts::field(rts::eval(a).obj(), Attributes_slot[name##_field])); \
  }                                                                                  \
  constinit const Ref name##_closure = RTS_FUN(name);
KIV_TERMINFO_ATTRIBUTES(KIV_TERMINFO_SELECTOR)
#undef KIV_TERMINFO_SELECTOR

constinit const rts::StaticObj<8> defaultAttributes_closure{
    &Attributes_info.info,
    {RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits,
     RTS_TAGGED(KT::False_closure, KT::False_con).bits}};
// Eight False slots, one per entry of KIV_TERMINFO_ATTRIBUTES, as kFields counts them.
constinit const Ref defaultAttributes = RTS_TAGGED(defaultAttributes_closure, Attributes_con);

namespace {

inline constexpr char kSgr[] = "sgr", kSgr0[] = "sgr0", kFlash[] = "flash";

// Any constructor other than True counts as unset; f must be below kFields.
bool field_set(Ref a, unsigned f) {
  return rts::eval(rts::field(rts::eval(a).obj(), Attributes_slot[f])).tag() == KT::True_con;
}

// start x <> ... (start <> x) <> end.
Ref between(Ref monoid, Ref start, Ref end, Ref x) {
  // The inner append is only suspended, so start <> x is built when the outer append needs it;
  // with start "S", x "b" and end "E" the result is "SbE".
  Ref append = KB::mappend(monoid);
  return rts::apply(append, rts::suspend_apply(append, start, x), end);
}

// On an entry with smso but no rmso, withStandout is Nothing while enterStandoutMode stays Just.
Ref wrap(Ref term_str, Ref start, Ref end) {
  if (!TerminfoBase::is_just(start) || !TerminfoBase::is_just(end)) return KB::Nothing;
  return KB::Just(rts::closure<between>(TerminfoBase::monoid_of(term_str),
                                        TerminfoBase::from_just(start),
                                        TerminfoBase::from_just(end)));
}

// "sgr" with the fields as its parameters, in field order, then 0.  The parameters are collected
// most recent first, as outputCap takes them: 0, then the fields from the last to the first.
Ref sgr_parameter(Ref a, uint64_t f) { return KT::I_h(field_set(a, unsigned(f)) ? 1 : 0); }
// With bold and underline set, sgr receives 0,1,0,0,0,1,0,0,0: consing fields 0 to 7 in turn
// leaves field 7 at the head, and the trailing 0 goes in front of it. Each field is a thunk, read
// only on demand.
Ref with_sgr(Ref output_cap, Ref g, Ref a) {
  Ref collected = KT::Nil;
  for (unsigned f = 0; f < kFields; ++f)
    collected = KT::op_colon(rts::thunk<sgr_parameter>(a, uint64_t(f)), collected);
  collected = KT::op_colon(KT::I_h(0), collected);
  return rts::apply(TerminfoBase::outputCap(output_cap), g, collected);
}

// The single strings in the order they are written; bold comes before dim.
struct Manual {
  Ref (*string)(Ref, Ref, World);
  // Kept beside the string, so reordering the table never ties a string to the wrong field.
  unsigned field;
};
// setAttributes builds its list of strings in this order and with_singles pairs them back by
// index.
constexpr Manual manual_order[] = {{enterStandoutMode, standoutAttr_field},
                                   {enterUnderlineMode, underlineAttr_field},
                                   {reverseOn, reverseAttr_field},
                                   {blinkOn, blinkAttr_field},
                                   {boldOn, boldAttr_field},
                                   {dimOn, dimAttr_field},
                                   {invisibleOn, invisibleAttr_field},
                                   {protectedOn, protectedAttr_field}};

// One field's piece: its string when the field is True and the string present, else nothing.
Ref piece(Ref monoid, Ref string, Ref a, uint64_t f) {
  // The string is tested first, so the field is not read when its string is absent.
  if (TerminfoBase::is_just(string) && field_set(a, unsigned(f)))
    return TerminfoBase::from_just(string);
  return KB::mempty(monoid);
}
// The first loop takes one cons per manual_order entry, so strings must hold at least that many;
// pieces are consed back to front to keep table order. With no field set, every piece and the
// result are mempty.
Ref with_singles(Ref monoid, Ref strings, Ref a) {
  Ref pieces = KT::Nil;
  Ref cells[std::size(manual_order)];
  Ref s = strings;
  for (Ref& c : cells) {
    s = rts::eval(s);
    c = KT::op_colon_field<0>(s);
    s = KT::op_colon_field<1>(s);
  }
  for (size_t i = std::size(manual_order); i-- > 0;)
    pieces = KT::op_colon(rts::thunk<piece>(monoid, cells[i], a, uint64_t(manual_order[i].field)),
                          pieces);
  return rts::apply(KB::mconcat(monoid), pieces);
}

// When get_output1 gives Nothing the reset is mempty, which keeps allAttributesOff from ever being
// Nothing.
Ref reset(Ref term_str, Ref t) {
  Ref m = TerminfoBase::get_output1(kSgr0, TerminfoBase::output_cap_of(term_str), t);
  return TerminfoBase::is_just(m) ? TerminfoBase::from_just(m)
                                  : KB::mempty(TerminfoBase::monoid_of(term_str));
}

Ref with_attributes(Ref monoid, Ref set, Ref off, Ref a, Ref x) {
  return between(monoid, rts::apply(set, a), off, x);
}

}  // namespace

Ref allAttributesOff(Ref term_str, Ref t, World) { return KB::Just(reset(term_str, t)); }
constinit const Ref allAttributesOff_closure = RTS_FUN(allAttributesOff);

// withBold's end is allAttributesOff, always Just, so withBold is Nothing only without bold.
#define KIV_TERMINFO_WRAPPER(name, start, end)                         \
  Ref name(Ref term_str, Ref t, World w) {                             \
    return wrap(term_str, start(term_str, t, w), end(term_str, t, w)); \
  }                                                                    \
  constinit const Ref name##_closure = RTS_FUN(name);
KIV_TERMINFO_EFFECT_WRAPPERS(KIV_TERMINFO_WRAPPER)
#undef KIV_TERMINFO_WRAPPER

Ref setAttributes(Ref term_str, Ref t, World w) {
  // A padded sgr is still used at TermOutput; at String padding_ok refuses it and the single
  // strings are used instead.
  Ref output_cap = TerminfoBase::output_cap_of(term_str);
  Ref sgr = TerminfoBase::get_bytes(kSgr, t);
  if (!sgr.null() && TerminfoBase::padding_ok(output_cap, sgr))
    return KB::Just(rts::closure<with_sgr>(output_cap, TerminfoBase::expander_of_bytes(sgr, t)));
  // Each Maybe is consed back to front so the list follows manual_order.
  Ref strings = KT::Nil;
  for (size_t i = std::size(manual_order); i-- > 0;)
    strings = KT::op_colon(manual_order[i].string(term_str, t, w), strings);
  return KB::Just(rts::closure<with_singles>(TerminfoBase::monoid_of(term_str), strings));
}

Ref withAttributes(Ref term_str, Ref t, World w) {
  // from_just cannot fail: both branches of setAttributes return Just. reset is computed once,
  // when this is built.
  Ref set = TerminfoBase::from_just(setAttributes(term_str, t, w));
  return KB::Just(
      rts::closure<with_attributes>(TerminfoBase::monoid_of(term_str), set, reset(term_str, t)));
}

Ref visualBell(Ref t, World) {
  Ref m = TerminfoBase::get_output(kFlash, t);
  if (!TerminfoBase::is_just(m)) return KB::Nothing;
  // The empty list is the parameters; 1 is the lines affected.
  return KB::Just(rts::apply(TerminfoBase::from_just(m), KT::Nil, KT::I_h(1)));
}

constinit const Ref setAttributes_closure = RTS_FUN(setAttributes);
constinit const Ref withAttributes_closure = RTS_FUN(withAttributes);
constinit const Ref visualBell_closure = RTS_FUN(visualBell);

}  // namespace System::Console::Terminfo::Effects
