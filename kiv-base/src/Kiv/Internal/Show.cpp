// Module Kiv.Internal.Show: selectors, Show Int and the list form.
#include "Kiv/Internal/Show.hpp"

#include "Kiv/CString.hpp"

namespace Kiv::Internal::Show {

// Each selector goes through select, so it evaluates the record and then the field on every call.
KIV_SELECTOR(showsPrec, 0);
KIV_SELECTOR(show, 1);
KIV_SELECTOR(showList, 2);

// For example, n = -12 gives m = 12: '2' and then '1' are consed in front of tail, then '-',
// giving "-12" followed by tail. The do-while makes 0 give "0".
rts::Ref show_int_append(int64_t n, rts::Ref tail) {
  // Digits from the last: the magnitude as unsigned, so the most negative number works too.
  uint64_t m = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  rts::Ref out = tail;
  do {
    out = Types::op_colon(char_box('0' + m % 10), out);
    m /= 10;
  } while (m != 0);
  if (n < 0) out = Types::op_colon(char_box('-'), out);
  return out;
}

namespace {
using Types::unbox_int;
}  // namespace

rts::Ref Show_Int_showsPrec(rts::Ref p, rts::Ref n, rts::Ref s) {
  int64_t v = unbox_int(n);
  // The ')' is consed onto s before the digits are built in front of it, so the result is (-n)
  // followed by s.
  if (v < 0 && unbox_int(p) > 6)
    return Types::op_colon(Types::C_h('('),
                           show_int_append(v, Types::op_colon(Types::C_h(')'), s)));
  return show_int_append(v, s);
}

rts::Ref Show_Int_show(rts::Ref n) { return show_int_append(unbox_int(n), Types::Nil); }

namespace {
rts::Ref shows_int(rts::Ref n, rts::Ref s) { return show_int_append(unbox_int(n), s); }
}  // namespace

// shows_int turns the unboxed conversion into a function of the element and the text after it,
// which is the form showList__ calls.
rts::Ref Show_Int_showList(rts::Ref xs, rts::Ref s) {
  return showList__(RTS_FUN(shows_int), xs, s);
}

KIV_STATIC_RECORD(Show_Int, C_Show, 3, KIV_F(Show_Int_showsPrec), KIV_F(Show_Int_show),
                  KIV_F(Show_Int_showList));

namespace {

// The rest of a list form after an element: ",x2,x3]" and then s.
rts::Ref show_rest(rts::Ref shows_elem, rts::Ref xs, rts::Ref s) {
  // This is the suspended tail after each element. When demanded, it gives ']' at Nil; otherwise
  // it gives ',' and the next element, with another show_rest suspended after that. Only the part
  // of the text that is demanded gets built.
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return Types::op_colon(Types::C_h(']'), s);
  const rts::Obj* c = xs.obj();
  rts::Ref after = rts::thunk<show_rest>(shows_elem, Types::op_colon_field<1>(c), s);
  return Types::op_colon(Types::C_h(','),
                         rts::suspend_apply(shows_elem, Types::op_colon_field<0>(c), after));
}

}  // namespace

// It has the same shape as show_rest but opens with '[' and gives "[]" for an empty list. xs is
// evaluated only as far as its first cell.
rts::Ref showList__(rts::Ref shows_elem, rts::Ref xs, rts::Ref s) {
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return CString::lit_append("[]", s);
  const rts::Obj* c = xs.obj();
  rts::Ref after = rts::thunk<show_rest>(shows_elem, Types::op_colon_field<1>(c), s);
  return Types::op_colon(Types::C_h('['),
                         rts::suspend_apply(shows_elem, Types::op_colon_field<0>(c), after));
}

constinit const rts::Ref showList__closure = RTS_FUN(showList__);

}  // namespace Kiv::Internal::Show
