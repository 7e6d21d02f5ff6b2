// The enumeration operations and helpers of derived instances.
#include "Kiv/Internal/Derived.hpp"

#include <string>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Show.hpp"

namespace Kiv::Internal::Derived {

namespace {

int64_t number_of(const Enumeration&, rts::Ref x) {
  // con_number minus 1 gives the 0-based index that cons uses; e is not read.
  return int64_t(rts::con_number(rts::eval(x))) - 1;
}

// Raises an error call of a message made here (copied into the heap: the text outlives us).
[[noreturn]] void raise_message(const std::string& m) {
  rts::Ref text = ::Kiv::Types::Nil;
  // Built from the end so the characters come out in order; each byte is boxed as a C#.
  for (size_t i = m.size(); i-- > 0;)
    text = ::Kiv::Types::op_colon(::Kiv::Types::C_h(uint8_t(m[i])), text);
  Exception::errorWithoutStackTrace(text);
  __builtin_unreachable();
}

// The tail is a thunk of repeat x, so only as much of the list as is demanded is built.
rts::Ref repeat(rts::Ref x) { return ::Kiv::Types::op_colon(x, rts::thunk<repeat>(x)); }

// The constructors numbered from, from + step, ... while within limit (step not 0).
rts::Ref range(const Enumeration& e, int64_t from, int64_t step, int64_t limit) {
  int64_t last = from;
  int64_t n = 0;
  // n is the count of steps that stay within limit, or 0 when from is already past it. From 1,
  // step 2, limit 6: 5 / 2 + 1 = 3, giving 1, 3, 5.
  if (step > 0 ? from <= limit : from >= limit)
    n = (step > 0 ? limit - from : from - limit) / (step > 0 ? step : -step) + 1;
  last = from + (n - 1) * step;
  rts::Ref out = ::Kiv::Types::Nil;
  // Walks back from the last number so the list is built in order; with n = 0 the loop does
  // nothing.
  for (int64_t k = n; k-- > 0; last -= step) out = ::Kiv::Types::op_colon(e.cons[last], out);
  return out;
}

}  // namespace

rts::Ref enum_fromEnum(const Enumeration& e, rts::Ref x) {
  return ::Kiv::Types::box_int(number_of(e, x));
}

rts::Ref enum_toEnum(const Enumeration& e, rts::Ref n) {
  int64_t k = ::Kiv::Types::unbox_int(n);
  // Any k outside 0..count-1 raises, naming the type, k and the bounds.
  if (k < 0 || k >= e.count) {
    std::string m = std::string("toEnum{") + e.type + "}: tag (" + std::to_string(k) +
                    ") is outside of enumeration's range (0," + std::to_string(e.count - 1) + ")";
    raise_message(m);
  }
  return e.cons[k];
}

rts::Ref enum_succ(const Enumeration& e, rts::Ref x) {
  int64_t k = number_of(e, x);
  if (k + 1 >= e.count) {
    std::string m =
        std::string("succ{") + e.type + "}: tried to take `succ' of last tag in enumeration";
    raise_message(m);
  }
  return e.cons[k + 1];
}

rts::Ref enum_pred(const Enumeration& e, rts::Ref x) {
  int64_t k = number_of(e, x);
  if (k == 0) {
    std::string m =
        std::string("pred{") + e.type + "}: tried to take `pred' of first tag in enumeration";
    raise_message(m);
  }
  return e.cons[k - 1];
}

rts::Ref enum_from(const Enumeration& e, rts::Ref x) {
  // Runs from x to the last constructor.
  return range(e, number_of(e, x), 1, e.count - 1);
}

rts::Ref enum_fromTo(const Enumeration& e, rts::Ref x, rts::Ref y) {
  return range(e, number_of(e, x), 1, number_of(e, y));
}

namespace {

rts::Ref from_then_to(const Enumeration& e, int64_t a, int64_t b, int64_t c) {
  // With c short of b, only a can be in range: a = 1, b = 3, c = 2 gives [a]. With a == b and c >=
  // b the same constructor repeats without end.
  if (b >= a) {
    if (c < b)
      return c >= a ? ::Kiv::Types::op_colon(e.cons[a], ::Kiv::Types::Nil) : ::Kiv::Types::Nil;
    if (a == b) return repeat(e.cons[a]);
  } else if (c > b) {
    return c <= a ? ::Kiv::Types::op_colon(e.cons[a], ::Kiv::Types::Nil) : ::Kiv::Types::Nil;
  }
  return range(e, a, b - a, c);
}

}  // namespace

rts::Ref enum_fromThenTo(const Enumeration& e, rts::Ref x, rts::Ref y, rts::Ref z) {
  return from_then_to(e, number_of(e, x), number_of(e, y), number_of(e, z));
}

rts::Ref enum_fromThen(const Enumeration& e, rts::Ref x, rts::Ref y) {
  int64_t a = number_of(e, x), b = number_of(e, y);
  // The limit is the last constructor when counting up and the first when counting down.
  return from_then_to(e, a, b, b >= a ? e.count - 1 : 0);
}

rts::Ref shows_field(rts::Ref record, int64_t prec, rts::Ref value, rts::Ref s) {
  // showsPrec of the record is applied to the boxed precedence, the value and s, suspended.
  return rts::suspend_apply(Show::showsPrec(record), ::Kiv::Types::box_int(prec), value, s);
}

}  // namespace Kiv::Internal::Derived
