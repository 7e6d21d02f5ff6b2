// Module Kiv.Internal.Ix: selectors, the records of the index types, pairs and triples.
#include "Kiv/Internal/Ix.hpp"

#include <cstdint>
#include <utility>

#include "Kiv/CString.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::Ix {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace Tuple = ::Kiv::Tuple;
namespace Integer = ::Kiv::Num::Integer;

KIV_SELECTOR(S_p1Ix, 0);
KIV_SELECTOR(range, 1);
KIV_SELECTOR(index, 2);
KIV_SELECTOR(inRange, 3);
KIV_SELECTOR(unsafeIndex, 4);
KIV_SELECTOR(rangeSize, 5);

namespace {

using CString::lit;
using CString::lit_append;

// Component k of a tuple, as stored (unevaluated).
Ref comp(Ref t, unsigned k) { return rts::field(rts::eval(t).obj(), k); }
using ::Kiv::Types::unbox_int;
using KT::box_bool;
using KT::unbox_bool;

Ref shows0(Ref show, Ref x, Ref tail) {
  return rts::apply(Show::showsPrec(show), KT::box_int(0), x, tail);
}

// "Ix{Int}.index: Index (7) out of range ((0,5))"
Ref index_error_text(Ref show, Ref bounds, Ref i, Ref type_name) {
  Ref range_text = lit_append(
      "((",
      shows0(show, comp(bounds, 0), lit_append(",", shows0(show, comp(bounds, 1), lit("))")))));
  Ref index_text = lit_append("(", shows0(show, i, lit_append(") out of range ", range_text)));
  return lit_append("Ix{",
                    List::op_plus_plus(type_name, lit_append("}.index: Index ", index_text)));
}

}  // namespace

Ref indexError(Ref show, Ref bounds, Ref i, Ref type_name) {
  return Exception::errorWithoutStackTrace(
      rts::thunk<index_error_text>(show, bounds, i, type_name));
}
constinit const Ref indexError_closure = RTS_FUN(indexError);

namespace {

/*
 * A range size is an Int.  A range of more elements than an Int counts (the Ints from 0 to
 * maxBound, the Words from 0 to maxBound, pairs whose sizes multiply past it) is refused with an
 * error of its own, never wrapped round to a small or negative count.
 */
[[noreturn]] void raise_range_too_large() {
  Exception::raise_error_without_stack(Messages::kRangeSizeTooLarge);
}

// The size of a non-empty range whose last element is `last_offset` places after its first.
int64_t count_after(uint64_t last_offset) {
  if (last_offset >= uint64_t(INT64_MAX)) raise_range_too_large();
  return int64_t(last_offset) + 1;
}
Ref size_after(uint64_t last_offset) { return KT::box_int(count_after(last_offset)); }

}  // namespace

Ref Ix_default_rangeSize(Ref ix, Ref bounds) {
  Ref upper = comp(bounds, 1);
  if (!unbox_bool(rts::apply(inRange(ix), bounds, upper))) return KT::box_int(0);
  return size_after(uint64_t(unbox_int(rts::apply(unsafeIndex(ix), bounds, upper))));
}

// ---- From C++: the raw entries when the record has them
// ------------------------------------------

int64_t range_size(Ref ix, Ref bounds) {
  if (const IxEntries* e = entries(ix)) {
    const rts::Obj* b = rts::eval(bounds).obj();
    return e->range_size(Tuple::Tuple2_field<0>(b), Tuple::Tuple2_field<1>(b));
  }
  return unbox_int(rts::apply(rangeSize(ix), bounds));
}

int64_t index_of(Ref ix, Ref bounds, Ref i) {
  if (const IxEntries* e = entries(ix)) {
    const rts::Obj* b = rts::eval(bounds).obj();
    return e->index(Tuple::Tuple2_field<0>(b), Tuple::Tuple2_field<1>(b), i);
  }
  return unbox_int(rts::apply(index(ix), bounds, i));
}

bool in_range(Ref ix, Ref bounds, Ref i) {
  if (const IxEntries* e = entries(ix)) {
    const rts::Obj* b = rts::eval(bounds).obj();
    return e->in_range(Tuple::Tuple2_field<0>(b), Tuple::Tuple2_field<1>(b), i);
  }
  return unbox_bool(rts::apply(inRange(ix), bounds, i));
}

int64_t range_size(Ref ix, Ref lower, Ref upper) {
  if (const IxEntries* e = entries(ix)) return e->range_size(lower, upper);
  return unbox_int(rts::apply(rangeSize(ix), Tuple::Tuple2(lower, upper)));
}

int64_t index_of(Ref ix, Ref lower, Ref upper, Ref i) {
  if (const IxEntries* e = entries(ix)) return e->index(lower, upper, i);
  return unbox_int(rts::apply(index(ix), Tuple::Tuple2(lower, upper), i));
}

bool in_range(Ref ix, Ref lower, Ref upper, Ref i) {
  if (const IxEntries* e = entries(ix)) return e->in_range(lower, upper, i);
  return unbox_bool(rts::apply(inRange(ix), Tuple::Tuple2(lower, upper), i));
}

int64_t unsafe_index_of(Ref ix, Ref lower, Ref upper, Ref i) {
  if (const IxEntries* e = entries(ix)) return e->unsafe_index(lower, i);
  return unbox_int(rts::apply(unsafeIndex(ix), Tuple::Tuple2(lower, upper), i));
}

// ---- Index types with an order of machine values ------------------------------------------------
// Each kind of index is a value type T with get (evaluates and unboxes), box, the successor of a
// value below the upper bound, the offset between two values, and the Show record and the name that
// the out-of-range error shows.

namespace {

struct IntIndex {
  using T = int64_t;
  static T get(Ref x) { return KT::unbox_int(x); }
  static Ref box(T v) { return KT::box_int(v); }
  static T next(T v) { return v + 1; }
  static int64_t offset(T l, T i) { return int64_t(uint64_t(i) - uint64_t(l)); }
  static Ref show() { return Show::Show_Int; }
  static Ref name() { return lit("Int"); }
};

struct WordIndex {
  using T = uint64_t;
  static T get(Ref x) { return KT::unbox_word(x); }
  static Ref box(T v) { return KT::W_h(v); }
  static T next(T v) { return v + 1; }
  static int64_t offset(T l, T i) { return int64_t(i - l); }
  static Ref show() { return Show::Show_Word; }
  static Ref name() { return lit("Word"); }
};

struct CharIndex {
  using T = uint64_t;
  static T get(Ref x) { return KT::unbox_char(x); }
  static Ref box(T v) { return Show::char_box(v); }
  static T next(T v) { return v + 1; }
  static int64_t offset(T l, T i) { return int64_t(i - l); }
  static Ref show() { return Show::Show_Char; }
  static Ref name() { return lit("Char"); }
};

// False and True are 0 and 1.
struct BoolIndex {
  using T = int64_t;
  static T get(Ref x) { return rts::con_number(rts::eval(x)) - KT::False_con; }
  static Ref box(T v) { return box_bool(v != 0); }
  static T next(T v) { return v + 1; }
  static int64_t offset(T l, T i) { return i - l; }
  static Ref show() { return Show::Show_Bool; }
  static Ref name() { return lit("Bool"); }
};

// The one value () is 0; get still evaluates its argument.
struct UnitIndex {
  using T = int64_t;
  static T get(Ref x) {
    rts::demand(x);
    return 0;
  }
  static Ref box(T) { return Tuple::Unit; }
  static T next(T v) { return v + 1; }
  static int64_t offset(T, T) { return 0; }
  static Ref show() { return Show::Show_Unit; }
  static Ref name() { return lit("()"); }
};

// The indices from i to u (i <= u), one cell at a time.
template <class K>
Ref enum_from_to(typename K::T i, typename K::T u) {
  Ref rest = i == u ? KT::Nil : rts::thunk<&enum_from_to<K>>(K::next(i), u);
  return KT::op_colon(K::box(i), rest);
}

template <class K>
Ref m_range(Ref b) {
  typename K::T l = K::get(comp(b, 0)), u = K::get(comp(b, 1));
  return l <= u ? enum_from_to<K>(l, u) : KT::Nil;
}

template <class K>
Ref m_index(Ref b, Ref i) {
  typename K::T l = K::get(comp(b, 0)), u = K::get(comp(b, 1)), v = K::get(i);
  if (l <= v && v <= u) return KT::box_int(K::offset(l, v));
  return indexError(K::show(), b, i, K::name());
}

template <class K>
Ref m_in_range(Ref b, Ref i) {
  typename K::T l = K::get(comp(b, 0)), u = K::get(comp(b, 1)), v = K::get(i);
  return box_bool(l <= v && v <= u);
}

template <class K>
Ref m_unsafe_index(Ref b, Ref i) {
  typename K::T l = K::get(comp(b, 0));
  return KT::box_int(K::offset(l, K::get(i)));
}

// offset(l, u) read as unsigned is the exact distance from l to u (u >= l) of every index type.
template <class K>
Ref m_range_size(Ref b) {
  typename K::T l = K::get(comp(b, 0)), u = K::get(comp(b, 1));
  return l <= u ? size_after(uint64_t(K::offset(l, u))) : KT::box_int(0);
}

// The raw entries: the same steps on the bounds' components, offsets and sizes unboxed.
template <class K>
int64_t raw_index(Ref lower, Ref upper, Ref i) {
  typename K::T l = K::get(lower), u = K::get(upper), v = K::get(i);
  if (l <= v && v <= u) return K::offset(l, v);
  (void)indexError(K::show(), Tuple::Tuple2(lower, upper), i, K::name());
  __builtin_unreachable();
}

template <class K>
bool raw_in_range(Ref lower, Ref upper, Ref i) {
  typename K::T l = K::get(lower), u = K::get(upper), v = K::get(i);
  return l <= v && v <= u;
}

template <class K>
int64_t raw_unsafe_index(Ref lower, Ref i) {
  typename K::T l = K::get(lower);
  return K::offset(l, K::get(i));
}

template <class K>
int64_t raw_range_size(Ref lower, Ref upper) {
  typename K::T l = K::get(lower), u = K::get(upper);
  return l <= u ? count_after(uint64_t(K::offset(l, u))) : 0;
}

template <class K>
constexpr IxEntries raw_entries{&raw_index<K>, &raw_in_range<K>, &raw_unsafe_index<K>,
                                &raw_range_size<K>};

// ---- Integer ------------------------------------------------------------------------------------

bool integer_le(Ref a, Ref b) { return Integer::integerLe_h(rts::eval(a), rts::eval(b)) != 0; }
int64_t integer_offset(Ref l, Ref i) {
  return Integer::integerToInt_h(Integer::integerSub(rts::eval(i), rts::eval(l)));
}

Ref integer_enum(Ref i, Ref u) {
  Ref rest = Integer::integerEq_h(i, u)
                 ? KT::Nil
                 : rts::thunk<integer_enum>(Integer::integerAdd(i, Integer::integerOne), u);
  return KT::op_colon(i, rest);
}

Ref integer_range(Ref b) {
  Ref l = rts::eval(comp(b, 0)), u = rts::eval(comp(b, 1));
  return integer_le(l, u) ? integer_enum(l, u) : KT::Nil;
}

Ref integer_index(Ref b, Ref i) {
  Ref l = rts::eval(comp(b, 0)), u = rts::eval(comp(b, 1));
  i = rts::eval(i);
  if (integer_le(l, i) && integer_le(i, u)) return KT::box_int(integer_offset(l, i));
  return indexError(Show::Show_Integer, b, i, lit("Integer"));
}

Ref integer_in_range(Ref b, Ref i) {
  Ref l = rts::eval(comp(b, 0)), u = rts::eval(comp(b, 1));
  i = rts::eval(i);
  return box_bool(integer_le(l, i) && integer_le(i, u));
}

Ref integer_unsafe_index(Ref b, Ref i) { return KT::box_int(integer_offset(comp(b, 0), i)); }

Ref integer_range_size(Ref b) {
  Ref l = rts::eval(comp(b, 0)), u = rts::eval(comp(b, 1));
  if (!integer_le(l, u)) return KT::box_int(0);
  Ref distance = Integer::integerSub(u, l);
  if (!Integer::integerLe_h(distance, Integer::integerFromInt64_h(INT64_MAX - 1)))
    raise_range_too_large();
  return size_after(uint64_t(Integer::integerToInt_h(distance)));
}

}  // namespace

constinit const rts::ConInfoTable<sizeof "kiv-base:Kiv.Internal.Ix.C:Ix"> C_Ix_entries_info =
    rts::con_info("kiv-base:Kiv.Internal.Ix.C:Ix", 0, 6, 1);

// A record of the six boxed fields and, in its raw word, the address of the kind's IxEntries.
#define KIV_IX_RECORD(name, ord, K, entries)                                                       \
  constinit const rts::StaticObj<7> name##_closure{                                                \
      &C_Ix_entries_info.info,                                                                     \
      {ord, KIV_F(&m_range<K>), KIV_F(&m_index<K>), KIV_F(&m_in_range<K>),                         \
       KIV_F(&m_unsafe_index<K>), KIV_F(&m_range_size<K>), reinterpret_cast<rts::Word>(entries)}}; \
  constinit const Ref name = RTS_TAGGED(name##_closure, C_Ix_tag)

constinit const IxEntries int_entries = raw_entries<IntIndex>;

KIV_IX_RECORD(Ix_Int, KIV_R(Kiv::Classes::Ord_Int), IntIndex, &int_entries);
KIV_IX_RECORD(Ix_Word, KIV_R(Kiv::Classes::Ord_Word), WordIndex, &raw_entries<WordIndex>);
KIV_IX_RECORD(Ix_Char, KIV_R(Kiv::Classes::Ord_Char), CharIndex, &raw_entries<CharIndex>);
KIV_IX_RECORD(Ix_Bool, KIV_R(Kiv::Classes::Ord_Bool), BoolIndex, &raw_entries<BoolIndex>);
KIV_IX_RECORD(Ix_Unit, KIV_R(Kiv::Classes::Ord_Unit), UnitIndex, &raw_entries<UnitIndex>);
#undef KIV_IX_RECORD

KIV_STATIC_RECORD(Ix_Integer, C_Ix, 6, KIV_R(Kiv::Num::Integer::Ord_Integer), KIV_F(integer_range),
                  KIV_F(integer_index), KIV_F(integer_in_range), KIV_F(integer_unsafe_index),
                  KIV_F(integer_range_size));

// ---- Pairs and triples --------------------------------------------------------------------------
// The component records come first in every operation.  Component k's bounds are the pair of the
// k-th components of lower and upper.

namespace {

template <size_t N, class Idx = std::make_index_sequence<N>>
struct TupleIx;

template <size_t N, size_t... K>
struct TupleIx<N, std::index_sequence<K...>> {
  template <size_t>
  using R = Ref;

  static Ref sub_bounds(Ref b, size_t k) {
    return Tuple::Tuple2(comp(comp(b, 0), unsigned(k)), comp(comp(b, 1), unsigned(k)));
  }

  // Row-major offset: each component's offset, scaled by the sizes of the components after it.
  template <bool Checked>
  static Ref offset(R<K>... ixs, Ref b, Ref i) {
    const Ref records[N] = {ixs...};
    int64_t acc = 0;
    for (size_t k = 0; k < N; k++) {
      Ref bk = sub_bounds(b, k);
      Ref ik = comp(i, unsigned(k));
      int64_t size = k == 0 ? 0 : range_size(records[k], bk);
      int64_t off =
          unbox_int(rts::apply(Checked ? index(records[k]) : unsafeIndex(records[k]), bk, ik));
      acc = int64_t(uint64_t(acc) * uint64_t(size) + uint64_t(off));
    }
    return KT::box_int(acc);
  }
  static Ref index_op(R<K>... ixs, Ref b, Ref i) { return offset<true>(ixs..., b, i); }
  static Ref unsafe_index_op(R<K>... ixs, Ref b, Ref i) { return offset<false>(ixs..., b, i); }

  static Ref in_range_op(R<K>... ixs, Ref b, Ref i) {
    const Ref records[N] = {ixs...};
    for (size_t k = 0; k < N; k++)
      if (!unbox_bool(rts::apply(inRange(records[k]), sub_bounds(b, k), comp(i, unsigned(k)))))
        return KT::False;
    return KT::True;
  }

  // With the upper bound in range every component's range is non-empty, and the offset of the
  // upper bound plus one is the product of their sizes, computed here with overflow checks.
  static Ref range_size_op(R<K>... ixs, Ref b) {
    const Ref records[N] = {ixs...};
    Ref upper = comp(b, 1);
    if (!unbox_bool(in_range_op(ixs..., b, upper))) return KT::box_int(0);
    int64_t size = 1;
    for (size_t k = 0; k < N; k++)
      if (__builtin_mul_overflow(size, range_size(records[k], sub_bounds(b, k)), &size))
        raise_range_too_large();
    return KT::box_int(size);
  }
};

using Pair = TupleIx<2>;
using Triple = TupleIx<3>;

// range of a pair: for each first component, every second component.
Ref pair_with(Ref x, Ref y) { return Tuple::Tuple2(x, y); }
Ref row_of_pairs(Ref ys, Ref x) { return List::map(rts::closure<pair_with>(x), ys); }
Ref pair_range(Ref a, Ref b, Ref bounds) {
  Ref xs = rts::apply(range(a), Pair::sub_bounds(bounds, 0));
  Ref ys = rts::suspend_apply(range(b), Pair::sub_bounds(bounds, 1));
  return List::concatMap(rts::closure<row_of_pairs>(ys), xs);
}

Ref triple_with(Ref x, Ref y, Ref z) { return Tuple::Tuple3(x, y, z); }
Ref row_of_triples(Ref x, Ref zs, Ref y) { return List::map(rts::closure<triple_with>(x, y), zs); }
Ref plane_of_triples(Ref ys, Ref zs, Ref x) {
  return List::concatMap(rts::closure<row_of_triples>(x, zs), ys);
}
Ref triple_range(Ref a, Ref b, Ref c, Ref bounds) {
  Ref xs = rts::apply(range(a), Triple::sub_bounds(bounds, 0));
  Ref ys = rts::suspend_apply(range(b), Triple::sub_bounds(bounds, 1));
  Ref zs = rts::suspend_apply(range(c), Triple::sub_bounds(bounds, 2));
  return List::concatMap(rts::closure<plane_of_triples>(ys, zs), xs);
}

Ref pair_ord(Ref a, Ref b) { return Kiv::Classes::Ord_Tuple2(S_p1Ix(a), S_p1Ix(b)); }
Ref triple_ord(Ref a, Ref b, Ref c) {
  return Kiv::Classes::Ord_Tuple3(S_p1Ix(a), S_p1Ix(b), S_p1Ix(c));
}

}  // namespace

Ref Ix_Tuple2(Ref a, Ref b) {
  return C_Ix(rts::thunk<pair_ord>(a, b), rts::closure<pair_range>(a, b),
              rts::closure<&Pair::index_op>(a, b), rts::closure<&Pair::in_range_op>(a, b),
              rts::closure<&Pair::unsafe_index_op>(a, b), rts::closure<&Pair::range_size_op>(a, b));
}

Ref Ix_Tuple3(Ref a, Ref b, Ref c) {
  return C_Ix(rts::thunk<triple_ord>(a, b, c), rts::closure<triple_range>(a, b, c),
              rts::closure<&Triple::index_op>(a, b, c), rts::closure<&Triple::in_range_op>(a, b, c),
              rts::closure<&Triple::unsafe_index_op>(a, b, c),
              rts::closure<&Triple::range_size_op>(a, b, c));
}

constinit const Ref Ix_Tuple2_closure = RTS_FUN(Ix_Tuple2);
constinit const Ref Ix_Tuple3_closure = RTS_FUN(Ix_Tuple3);

}  // namespace Kiv::Internal::Ix
