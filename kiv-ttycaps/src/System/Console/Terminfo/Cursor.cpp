// Module System.Console.Terminfo.Cursor.
#include "System/Console/Terminfo/Cursor.hpp"

#include "Kiv/Types.hpp"

namespace System::Console::Terminfo::Cursor {

using rts::Ref;
using rts::World;
namespace TerminfoBase = System::Console::Terminfo::Base;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;

KIV_TERMINFO_CURSOR_NUMBERS(KIV_TERMINFO_NUMBER)
KIV_TERMINFO_CURSOR_FLAGS(KIV_TERMINFO_FLAG)
KIV_TERMINFO_CURSOR_STEPS(KIV_TERMINFO_OUTPUT)
KIV_TERMINFO_CURSOR_COUNTED(KIV_TERMINFO_PARAMETER)

Ref row(Ref p) { return rts::eval(Point_field_row(rts::eval(p))); }
Ref col(Ref p) { return rts::eval(Point_field_col(rts::eval(p))); }
constinit const Ref row_closure = RTS_FUN(row);
constinit const Ref col_closure = RTS_FUN(col);

namespace {

// n copies of x, made as the list is read.
Ref copies(int64_t n, Ref x) {
  if (n <= 0) return KT::Nil;
  return KT::op_colon(x, rts::thunk<copies>(n - 1, x));
}

// The function of a move when both strings are present.
Ref by_either(Ref monoid, Ref single, Ref counted, Ref n) {
  int64_t k = KT::unbox_int(n);
  if (k == 0) return KB::mempty(monoid);
  if (k == 1) return single;
  return rts::apply(counted, n);
}
// ... when only the one-step string is.
Ref by_steps(Ref monoid, Ref single, Ref n) {
  int64_t k = KT::unbox_int(n);
  return rts::apply(KB::mconcat(monoid), copies(k, single));
}

// The alternatives of a move, in order: both strings, the counted one alone, the one-step one
// alone (the results of the two lookups, each a Maybe).
Ref move(Ref term_str, Ref single, Ref counted) {
  Ref monoid = TerminfoBase::monoid_of(term_str);
  if (TerminfoBase::is_just(single) && TerminfoBase::is_just(counted))
    return KB::Just(rts::closure<by_either>(monoid, TerminfoBase::from_just(single),
                                            TerminfoBase::from_just(counted)));
  if (TerminfoBase::is_just(counted)) return counted;
  if (TerminfoBase::is_just(single))
    return KB::Just(rts::closure<by_steps>(monoid, TerminfoBase::from_just(single)));
  return KB::Nothing;
}

inline constexpr char kCud1[] = "cud1";
inline constexpr char kNewline[] = "\n";

// "cud1" for moving down: not when padded (whatever the output type) nor when it is a newline.
Ref down_one(Ref term_str, Ref t, World w) {
  Ref bytes = TerminfoBase::get_bytes(kCud1, t);
  if (bytes.null() || TerminfoBase::bytes_padded(bytes)) return KB::Nothing;
  Ref e = rts::eval(TerminfoBase::expand(bytes, t, KT::Nil));
  if (e.tag() != KT::Nil_con && KT::unbox_char(KT::op_colon_field<0>(e)) == char32_t(kNewline[0]) &&
      rts::eval(KT::op_colon_field<1>(e)).tag() == KT::Nil_con)
    return KB::Nothing;
  return cursorDown1(term_str, t, w);
}

}  // namespace

#define KIV_TERMINFO_DEFINE_MOVE(name, single, counted)                     \
  Ref name(Ref term_str, Ref t, World w) {                                  \
    return move(term_str, single(term_str, t, w), counted(term_str, t, w)); \
  }                                                                         \
  constinit const Ref name##_closure = RTS_FUN(name);
KIV_TERMINFO_CURSOR_MOVES(KIV_TERMINFO_DEFINE_MOVE)

Ref newline(Ref term_str, Ref t, World w) {
  Ref nel = TerminfoBase::get_output1("nel", TerminfoBase::output_cap_of(term_str), t);
  if (TerminfoBase::is_just(nel)) return nel;
  Ref cr = carriageReturn(term_str, t, w);
  if (!TerminfoBase::is_just(cr)) return KB::Nothing;
  Ref next = scrollForward(term_str, t, w);
  if (!TerminfoBase::is_just(next)) next = cursorDown1(term_str, t, w);
  if (!TerminfoBase::is_just(next)) return KB::Nothing;
  return KB::Just(rts::suspend_apply(KB::mappend(TerminfoBase::monoid_of(term_str)),
                                     TerminfoBase::from_just(cr), TerminfoBase::from_just(next)));
}

namespace {
// "cup" at a point: the row first, then the column, each read when the output is made.
Ref address(Ref output_cap, Ref g, Ref p) {
  Ref collected = KT::op_colon(rts::selector(Point_slot[1], p),
                               KT::op_colon(rts::selector(Point_slot[0], p), KT::Nil));
  return rts::apply(TerminfoBase::outputCap(output_cap), g, collected);
}
}  // namespace

Ref cursorAddress(Ref term_str, Ref t, World) {
  Ref output_cap = TerminfoBase::output_cap_of(term_str);
  Ref bytes = TerminfoBase::get_bytes("cup", t);
  if (bytes.null() || !TerminfoBase::padding_ok(output_cap, bytes)) return KB::Nothing;
  return KB::Just(rts::closure<address>(output_cap, TerminfoBase::expander_of_bytes(bytes, t)));
}

constinit const Ref newline_closure = RTS_FUN(newline);
constinit const Ref cursorAddress_closure = RTS_FUN(cursorAddress);

}  // namespace System::Console::Terminfo::Cursor
