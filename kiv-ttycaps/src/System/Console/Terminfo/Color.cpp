// Module System.Console.Terminfo.Color.
#include "System/Console/Terminfo/Color.hpp"

#include "Kiv/Types.hpp"

namespace System::Console::Terminfo::Color {

using rts::Ref;
using rts::World;
namespace TerminfoBase = System::Console::Terminfo::Base;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;

namespace {

// One row of the colour table: a named colour's constructor number and its colour number under
// each numbering.
struct Numbers {
  unsigned con;
  int64_t standard, older;
};
#define KIV_TERMINFO_COLOR_ROW(name, standard, older) {name##_con, standard, older},
// number() finds a row at the constructor number minus Black_con, so the rows must stay in the
// constructors' order; the static_assert below checks only their count.
constexpr Numbers numbers[] = {KIV_TERMINFO_COLOR_NUMBERS(KIV_TERMINFO_COLOR_ROW)};
#undef KIV_TERMINFO_COLOR_ROW

// Numbering picks the column: for Red, standard gives 1 and older gives 4.
template <int64_t Numbers::*Numbering>
Ref number(Ref c) {
  Ref v = rts::eval(c);
  unsigned k = rts::con_number(v);
  // ColorNumber n answers n itself under either numbering, with no range check.
  if (k == ColorNumber_con) return ColorNumber_field<0>(v);
  static_assert(std::size(numbers) == White_con - Black_con + 1);
  return KT::I_h(numbers[k - Black_con].*Numbering);
}

// A colour's command: the string expanded with the colour's number alone.
Ref colored(Ref output_cap, Ref g, Ref numbering, Ref c) {
  // The parameter list holds one suspended application, so the colour's number is computed only
  // when the output is forced.
  return rts::apply(TerminfoBase::outputCap(output_cap), g,
                    KT::op_colon(rts::suspend_apply(numbering, c), KT::Nil));
}

Ref setter(Ref output_cap, const char* cap, Ref numbering, Ref t) {
  Ref bytes = TerminfoBase::get_bytes(cap, t);
  // Nothing both when the terminal lacks the capability and when the record's padding test refuses
  // its bytes, as a String record does for a "$<".
  if (bytes.null() || !TerminfoBase::padding_ok(output_cap, bytes)) return KB::Nothing;
  return KB::Just(
      rts::closure<colored>(output_cap, TerminfoBase::expander_of_bytes(bytes, t), numbering));
}

template <const char* Standard, const char* Older>
Ref setter_row(Ref term_str, Ref t, World) {
  Ref output_cap = TerminfoBase::output_cap_of(term_str);
  // The older capability and numbering are tried only when the standard one gives Nothing, so a
  // terminal with "setaf" never uses "setf".
  Ref m = setter(output_cap, Standard, colorIntA_closure, t);
  return TerminfoBase::is_just(m) ? m : setter(output_cap, Older, colorInt_closure, t);
}

// (set c <> x) <> op.
Ref in_color(Ref monoid, Ref set, Ref op, Ref c, Ref x) {
  Ref append = KB::mappend(monoid);
  // The inner append is suspended; the outer one is applied at once to it and to the "op" output.
  return rts::apply(append, rts::suspend_apply(append, rts::apply(set, c), x), op);
}

inline constexpr char kOp[] = "op";

Ref wrapped(Ref term_str, Ref set, Ref t) {
  // The wrapper is Nothing unless both the setter and "op" exist; "op" is looked up under the same
  // record's padding rule.
  if (!TerminfoBase::is_just(set)) return KB::Nothing;
  Ref op = TerminfoBase::get_output1(kOp, TerminfoBase::output_cap_of(term_str), t);
  if (!TerminfoBase::is_just(op)) return KB::Nothing;
  return KB::Just(rts::closure<in_color>(TerminfoBase::monoid_of(term_str),
                                         TerminfoBase::from_just(set),
                                         TerminfoBase::from_just(op)));
}

}  // namespace

Ref colorIntA(Ref c) { return number<&Numbers::standard>(c); }
Ref colorInt(Ref c) { return number<&Numbers::older>(c); }
constinit const Ref colorIntA_closure = RTS_FUN(colorIntA);
constinit const Ref colorInt_closure = RTS_FUN(colorInt);

// The count and the restoring output come from the shared macros at the names and capabilities
// listed in Color.hpp.
KIV_TERMINFO_COLOR_COUNT(KIV_TERMINFO_NUMBER)
KIV_TERMINFO_COLOR_OUTPUTS(KIV_TERMINFO_OUTPUT)

#define KIV_TERMINFO_SETTER(name, standard, older)                                      \
  namespace capname {                                                                   \
  inline constexpr char name##_standard[] = standard, name##_older[] = older;           \
  }                                                                                     \
  Ref name(Ref term_str, Ref t, World w) {                                              \
    return setter_row<capname::name##_standard, capname::name##_older>(term_str, t, w); \
  }                                                                                     \
  constinit const Ref name##_closure = RTS_FUN(name);
KIV_TERMINFO_COLOR_SETTERS(KIV_TERMINFO_SETTER)

#define KIV_TERMINFO_WRAPPER(name, set)                                                        \
  Ref name(Ref term_str, Ref t, World w) { return wrapped(term_str, set(term_str, t, w), t); } \
  constinit const Ref name##_closure = RTS_FUN(name);
KIV_TERMINFO_COLOR_WRAPPERS(KIV_TERMINFO_WRAPPER)

}  // namespace System::Console::Terminfo::Color
