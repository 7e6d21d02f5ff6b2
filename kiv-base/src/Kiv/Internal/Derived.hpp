// Helpers of the instances the generator derives from a type's declaration (tools/kivderive.py),
// and the readers of Bool and Ordering results every library shares (truth, order).
#pragma once

#include <cstdint>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Generics.data.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Exception {
// Declared again here (Kiv/Internal/Exception.hpp), so that the headers of tables that derive
// instances need not include the exception machinery.
rts::Ref errorWithoutStackTrace(rts::Ref message);
[[noreturn]] void raise_rec_sel_error(const char* field);
}  // namespace Kiv::Internal::Exception

namespace Kiv::Internal::Derived {

/// An enumeration: its constructors in order (the generated T_closure_tbl) and its type's name.
struct Enumeration {
  const rts::Ref* cons;
  int64_t count;
  const char* type;
};

/*
 * The Enum operations of an enumeration.  Constructors are numbered from 0.  toEnum outside
 * 0..last, succ of the last and pred of the first raise error calls that name the type (toEnum
 * also the number and the bounds).  enumFromThenTo x y z steps by d = y - x from x while the
 * numbers stay within z (downwards when y < x); a step of 0 repeats x without end.  enumFromThen
 * goes to the last constructor when y >= x, to the first otherwise.
 */
rts::Ref enum_succ(const Enumeration& e, rts::Ref x);
rts::Ref enum_pred(const Enumeration& e, rts::Ref x);
rts::Ref enum_toEnum(const Enumeration& e, rts::Ref n);
rts::Ref enum_fromEnum(const Enumeration& e, rts::Ref x);
rts::Ref enum_from(const Enumeration& e, rts::Ref x);
rts::Ref enum_fromThen(const Enumeration& e, rts::Ref x, rts::Ref y);
rts::Ref enum_fromTo(const Enumeration& e, rts::Ref x, rts::Ref y);
rts::Ref enum_fromThenTo(const Enumeration& e, rts::Ref x, rts::Ref y, rts::Ref z);

/// An Ordering as -1, 0, 1.
inline int order(rts::Ref o) { return int(rts::eval(o).tag()) - int(::Kiv::Types::EQ_con); }
inline rts::Ref of_order(int c) {
  return c < 0 ? ::Kiv::Types::LT : c == 0 ? ::Kiv::Types::EQ : ::Kiv::Types::GT;
}
template <class T>
inline int compare_raw(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

/// The precedence (an Int) as a number.
inline int64_t precedence(rts::Ref p) { return ::Kiv::Types::unbox_int(p); }
/// A literal piece of text followed by s.
inline rts::Ref text(const char* piece, rts::Ref s) { return CString::lit_append(piece, s); }
/// The text of `value` by the Show record `record` at precedence `prec`, followed by s, made when
/// it is demanded.
rts::Ref shows_field(rts::Ref record, int64_t prec, rts::Ref value, rts::Ref s);

/// A field of a generic representation taken out of its levels: the K1 inside an M1.
inline rts::Ref unwrap_field(rts::Ref rep) {
  rts::Ref k = Generics::M1_field<0>(rts::eval(rep));
  return Generics::K1_field<0>(rts::eval(k));
}
/// The raw value in a box (I#, W#, D# ...), as T: any box, so no one constructor's reader.
template <class T>
inline T unbox(rts::Ref box) {
  return rts::narrow_field<T>(rts::eval(box).obj(), 0);
}

/*
 * The record-selector failure: a field selector applied to a constructor without the field raises
 * RecSelError, without call stack, whose text is "No match in record selector " and the field's
 * name (Exception::raise_rec_sel_error, the same failure a hand-written selector raises).  The generator gives each selector one constant whose evaluation raises it, made on first
 * use and raised again on every demand:
 *
 *   rts::Ref payload_missing() { return Derived::record_selector_failure<payload_name>(); }
 *   constinit rts::StaticThunk payload_missing_closure = rts::static_thunk<payload_missing>();
 */
template <const char* Field>
rts::Ref record_selector_failure() {
  Exception::raise_rec_sel_error(Field);
}

}  // namespace Kiv::Internal::Derived
