// Module Kiv.Internal.Foldable: the defaults of Foldable, over the instance's own foldr.
#include "Kiv/Internal/Foldable.hpp"

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Num/Integer.hpp"
#include "rts/fresh_frames.hpp"

namespace Kiv::Internal::Foldable {

using rts::Ref;

namespace {

// One step of a walk over the positions: `cell` is advanced to the next evaluated cell of the
// position list; false at its end.
inline bool next(Ref& cell, Ref& x) {
  // The cell is evaluated before its tag is read, so a lazily built list is forced one cell per
  // step; the element x itself is left unevaluated.
  cell = rts::eval(cell);
  if (cell.tag() == Types::Nil_con) return false;
  x = Types::op_colon_field<0>(cell);
  cell = Types::op_colon_field<1>(cell);
  return true;
}

// The walk of a strict default over the positions of a structure handed over to it, which may be
// a list produced as it is walked (Note [Streaming a list] in rts/gc.hpp): the position list is
// its one reference to them, and the dead stack below is cleared as it goes: after the first
// positions, whose evaluations left the structure's first cell there, and now and then after.
class Walk {
 public:
  // cell_ starts as the default toList over the instance's foldr, built from the structure taken
  // out of the handover.
  Walk(Ref self, rts::Handover& t) : cell_(Foldable_default_toList(self, t.take())) {}
  bool next(Ref& x) {
    // walked_ counts the steps taken; scrub_while_walking gets that count to decide when to clear
    // the dead stack.
    rts::scrub_while_walking(++walked_);
    return Foldable::next(cell_, x);
  }

 private:
  Ref cell_;
  uint64_t walked_ = 0;
};

// Each raises the error call, without a call stack, with its message; as static thunks the error
// comes only when the empty result is forced.
[[noreturn]] Ref foldr1_empty_code() {
  Exception::raise_error_without_stack(Messages::kFoldr1Empty);
}
[[noreturn]] Ref foldl1_empty_code() {
  Exception::raise_error_without_stack(Messages::kFoldl1Empty);
}
[[noreturn]] Ref maximum_empty_code() {
  Exception::raise_error_without_stack(Messages::kMaximumEmpty);
}
[[noreturn]] Ref minimum_empty_code() {
  Exception::raise_error_without_stack(Messages::kMinimumEmpty);
}
constinit rts::StaticThunk foldr1_empty_closure = rts::static_thunk<foldr1_empty_code>();
constinit rts::StaticThunk foldl1_empty_closure = rts::static_thunk<foldl1_empty_code>();
constinit rts::StaticThunk maximum_empty_closure = rts::static_thunk<maximum_empty_code>();
constinit rts::StaticThunk minimum_empty_closure = rts::static_thunk<minimum_empty_code>();

// The step of null: any position makes the fold False without looking at the rest, and an empty
// structure gives foldr's True.
Ref always_false(Ref, Ref) { return Types::False; }
// With append and f captured, x is mapped lazily and appended to the lazily folded rest, so
// foldMap stays as lazy as the instance's foldr.
Ref foldMap_step(Ref append, Ref f, Ref x, Ref rest) {
  return rts::apply(append, rts::suspend_apply(f, x), rest);
}
// The map of fold and bifold, making them foldMap and bifoldMap of the identity.
Ref identity(Ref x) { return x; }

}  // namespace

// Untagged references to the static thunks above, forced by the defaults on an empty structure.
constinit const Ref foldr1_empty = RTS_UNTAGGED(foldr1_empty_closure);
constinit const Ref foldl1_empty = RTS_UNTAGGED(foldl1_empty_closure);
constinit const Ref maximum_empty = RTS_UNTAGGED(maximum_empty_closure);
constinit const Ref minimum_empty = RTS_UNTAGGED(minimum_empty_closure);

// Indexes of the Foldable record's slots; the Bifoldable ones restart at 0 because they read a
// different record.
KIV_SELECTOR(fold, 0);
KIV_SELECTOR(foldMap, 1);
KIV_SELECTOR(foldMap_p, 2);
KIV_SELECTOR(foldr, 3);
KIV_SELECTOR(foldr_p, 4);
KIV_SELECTOR(foldl, 5);
KIV_SELECTOR(foldl_p, 6);
KIV_SELECTOR(foldr1, 7);
KIV_SELECTOR(foldl1, 8);
KIV_SELECTOR(toList, 9);
KIV_SELECTOR(null, 10);
KIV_SELECTOR(length, 11);
KIV_SELECTOR(elem, 12);
KIV_SELECTOR(maximum, 13);
KIV_SELECTOR(minimum, 14);
KIV_SELECTOR(sum, 15);
KIV_SELECTOR(product, 16);
KIV_SELECTOR(bifold, 0);
KIV_SELECTOR(bifoldMap, 1);
KIV_SELECTOR(bifoldr, 2);
KIV_SELECTOR(bifoldl, 3);

// ---- The defaults -------------------------------------------------------------------------------

Ref Foldable_default_toList(Ref self, Ref t) {
  // foldr with (:) and [] rebuilds the positions as a list as lazy as foldr itself: a structure
  // holding 1 and 2 gives 1 : (2 : []).
  return rts::apply(foldr(self), Types::op_colon_closure, Types::Nil, t);
}

Ref Foldable_default_null(Ref self, Ref t) {
  // foldr with always_false and True gives False as soon as a first position exists.
  return rts::apply(foldr(self), RTS_FUN(always_false), Types::True, t);
}

Ref Foldable_default_foldMap(Ref self, Ref monoid, Ref f, Ref t) {
  // foldMap f over a, b becomes f a <> (f b <> mempty), with each f x left unevaluated.
  Ref step = rts::closure<foldMap_step>(Base::mappend(monoid), f);
  return rts::apply(foldr(self), step, Base::mempty(monoid), t);
}

Ref Foldable_default_fold(Ref self, Ref monoid, Ref t) {
  return Foldable_default_foldMap(self, monoid, RTS_FUN(identity), t);
}

static Ref Foldable_default_foldMap_p_(Ref self, Ref monoid, Ref f, Ref t) {
  // The strict foldMap: appends left to right with <> of the Monoid's Semigroup, forcing acc at
  // each step, so a, b give (mempty <> f a) <> f b with no chain of thunks.
  rts::Handover structure(t);
  Ref append = Base::op_lt_gt(Base::S_p1Monoid(monoid));
  Ref acc = Base::mempty(monoid), x;
  Walk walk(self, structure);
  while (walk.next(x)) acc = rts::eval(rts::apply(append, acc, rts::suspend_apply(f, x)));
  return acc;
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_foldMap_p, (Ref, Ref, Ref, Ref),
                       Foldable_default_foldMap_p_)

Ref Foldable_default_foldr_p(Ref self, Ref f, Ref z, Ref t) {
  // All positions are collected before folding from the right, so memory grows with the element
  // count; acc is evaluated before each application: for 1, 2, 3 this gives f 1 (f 2 (f 3 z)),
  // innermost first.
  rts::RefVector xs;
  Ref cell = Foldable_default_toList(self, t), x;
  while (next(cell, x)) xs.push_back(x);
  Ref acc = z;
  for (size_t i = xs.size(); i-- > 0;) acc = rts::apply(f, xs[i], rts::eval(acc));
  return acc;
}

Ref Foldable_default_foldl(Ref self, Ref f, Ref z, Ref t) {
  Ref acc = z;
  Ref cell = Foldable_default_toList(self, t), x;
  while (next(cell, x)) acc = rts::suspend_apply(f, acc, x);
  return acc;
}

static Ref Foldable_default_foldl_p_(Ref self, Ref f, Ref z, Ref t) {
  rts::Handover structure(t);
  // z is forced at once and each application's result is forced, so no thunk chain builds up.
  Ref acc = rts::eval(z), x;
  Walk walk(self, structure);
  while (walk.next(x)) acc = rts::eval(rts::apply(f, acc, x));
  return acc;
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_foldl_p, (Ref, Ref, Ref, Ref),
                       Foldable_default_foldl_p_)

namespace {
// f x1 (f x2 (... xn)) over the positions from `cell` on, which holds at least one.
Ref foldr1_from(Ref f, Ref cell) {
  // Precondition: cell holds at least one position. For a, b this gives f a applied to a thunk
  // that yields b, so the rest is folded only on demand.
  Ref x{0};
  next(cell, x);
  if (rts::eval(cell).tag() == Types::Nil_con) return x;
  return rts::apply(f, x, rts::thunk<foldr1_from>(f, cell));
}
}  // namespace

Ref Foldable_default_foldr1(Ref self, Ref f, Ref t) {
  // The list is evaluated once to test for emptiness; forcing foldr1_empty raises the error.
  Ref cell = rts::eval(Foldable_default_toList(self, t));
  if (cell.tag() == Types::Nil_con) return rts::eval(foldr1_empty);
  return foldr1_from(f, cell);
}

Ref Foldable_default_foldl1(Ref self, Ref f, Ref t) {
  Ref cell = Foldable_default_toList(self, t), x;
  // The first position seeds the accumulator; the rest is folded lazily, as in foldl.
  if (!next(cell, x)) return rts::eval(foldl1_empty);
  Ref acc = x;
  while (next(cell, x)) acc = rts::suspend_apply(f, acc, x);
  return acc;
}

static Ref Foldable_default_length_(Ref self, Ref t) {
  rts::Handover structure(t);
  int64_t n = 0;
  Ref x;
  Walk walk(self, structure);
  while (walk.next(x)) n++;
  // Positions are counted without evaluating any element; the count is boxed as an Int.
  return Types::box_int(n);
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_length, (Ref, Ref), Foldable_default_length_)

static Ref Foldable_default_elem_(Ref self, Ref eq, Ref y, Ref t) {
  rts::Handover structure(t);
  Ref op = Kiv::Classes::op_eq_eq(eq), x;
  Walk walk(self, structure);
  // Each test is y == x with y on the left; the walk stops at the first match, and an empty
  // structure gives False.
  while (walk.next(x))
    if (Types::unbox_bool(rts::apply(op, y, x))) return Types::True;
  return Types::False;
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_elem, (Ref, Ref, Ref, Ref), Foldable_default_elem_)

namespace {
// The running value m stays while keep(m, x) holds, else becomes x.
Ref extreme(Ref self, Ref keep, Ref empty, rts::Handover& structure) {
  Ref x;
  Walk walk(self, structure);
  // An empty structure forces `empty`, which raises the error.
  if (!walk.next(x)) return rts::eval(empty);
  Ref m = x;
  while (walk.next(x)) {
    // m is forced before each comparison. With >= for maximum, a tie keeps the earlier element:
    // over 2, 5, 5 the first 5 stays; minimum with <= keeps the earliest least element likewise.
    m = rts::eval(m);
    if (!Types::unbox_bool(rts::apply(keep, m, x))) m = x;
  }
  return m;
}
}  // namespace

static Ref Foldable_default_maximum_(Ref self, Ref ord, Ref t) {
  rts::Handover structure(t);
  return extreme(self, Kiv::Classes::op_gt_eq(ord), maximum_empty, structure);
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_maximum, (Ref, Ref, Ref), Foldable_default_maximum_)

static Ref Foldable_default_minimum_(Ref self, Ref ord, Ref t) {
  rts::Handover structure(t);
  return extreme(self, Kiv::Classes::op_lt_eq(ord), minimum_empty, structure);
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_minimum, (Ref, Ref, Ref), Foldable_default_minimum_)

namespace {
// A strict left fold of the number record's operation from its conversion of the integer `unit`.
Ref arithmetic_fold(Ref self, Ref op, Ref num, Ref unit, rts::Handover& structure) {
  // The start is the number record's fromInteger of `unit`; each step forces acc and applies op
  // with the element on the right, so 1, 2 summed give (0 + 1) + 2, forced at the end.
  Ref acc = rts::apply(Num::fromInteger(num), unit), x;
  Walk walk(self, structure);
  while (walk.next(x)) acc = rts::apply(op, rts::eval(acc), x);
  return rts::eval(acc);
}
}  // namespace

static Ref Foldable_default_sum_(Ref self, Ref num, Ref t) {
  rts::Handover structure(t);
  // sum folds + from integerZero.
  return arithmetic_fold(self, Num::op_plus(num), num, Kiv::Num::Integer::integerZero, structure);
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_sum, (Ref, Ref, Ref), Foldable_default_sum_)

static Ref Foldable_default_product_(Ref self, Ref num, Ref t) {
  rts::Handover structure(t);
  // product folds * from integerOne.
  return arithmetic_fold(self, Num::op_star(num), num, Kiv::Num::Integer::integerOne, structure);
}
RTS_FRESH_FRAMES_ENTRY(Ref, Foldable_default_product, (Ref, Ref, Ref), Foldable_default_product_)

// ---- Bifoldable defaults ------------------------------------------------------------------------

Ref Bifoldable_default_bifoldMap(Ref self, Ref monoid, Ref f, Ref g, Ref p) {
  // foldMap_step serves both sides, with f mapping the first kind of position and g the second,
  // appended into one Monoid from mempty.
  Ref append = Base::mappend(monoid);
  return rts::apply(bifoldr(self), rts::closure<foldMap_step>(append, f),
                    rts::closure<foldMap_step>(append, g), Base::mempty(monoid), p);
}

Ref Bifoldable_default_bifold(Ref self, Ref monoid, Ref p) {
  return Bifoldable_default_bifoldMap(self, monoid, RTS_FUN(identity), RTS_FUN(identity), p);
}

namespace {
// The sequence of a bifoldr as a list of Left u and Right x, built as it is demanded.
Ref cons_left(Ref u, Ref rest) { return Types::op_colon(Base::Left(u), rest); }
Ref cons_right(Ref x, Ref rest) { return Types::op_colon(Base::Right(x), rest); }
}  // namespace

Ref Bifoldable_default_bifoldl(Ref self, Ref f, Ref g, Ref z, Ref p) {
  // bifoldr rebuilds p lazily as a list of Left and Right values, which is then walked as a lazy
  // left fold.
  Ref cell = rts::apply(bifoldr(self), RTS_FUN(cons_left), RTS_FUN(cons_right), Types::Nil, p);
  Ref acc = z, v;
  while (next(cell, v)) {
    // The element is evaluated so its tag picks f for Left and g for Right; acc is never forced
    // here.
    v = rts::eval(v);
    bool left = v.tag() == Base::Left_con;
    acc = rts::suspend_apply(left ? f : g, acc,
                             left ? Base::Left_field<0>(v) : Base::Right_field<0>(v));
  }
  return acc;
}

// ---- Instances ----------------------------------------------------------------------------------

Ref Foldable_List_foldr(Ref f, Ref z, Ref xs) {
  // The tail is passed as a thunk, so an f that ignores its second argument stops the walk early;
  // an empty list gives z.
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return z;
  const rts::Obj* c = xs.obj();
  return rts::apply(f, Types::op_colon_field<0>(c),
                    rts::thunk<Foldable_List_foldr>(f, z, Types::op_colon_field<1>(c)));
}

namespace {
// Nothing gives z and Just v gives f v z.
Ref maybe_foldr(Ref f, Ref z, Ref m) {
  m = rts::eval(m);
  if (m.tag() == Base::Nothing_con) return z;
  return rts::apply(f, Base::Just_field<0>(m), z);
}
}  // namespace

// Each record is given only its foldr.
KIV_FOLDABLE_RECORD(Foldable_List, Foldable_List_foldr);
KIV_FOLDABLE_RECORD(Foldable_Maybe, maybe_foldr);

}  // namespace Kiv::Internal::Foldable
