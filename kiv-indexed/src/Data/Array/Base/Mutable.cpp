// Module Data.Array.Base: the operations on mutable arrays.  Each has two forms: a C++ loop over
// the world token when the record's monad is strict ST or IO, and a chain of binds of the record's
// Monad otherwise (lazy ST, or any other).  Both run the same steps in the same order.
#include "Data/Array/Base/Mutable.hpp"

#include "Data/Array/Base/Direct.hpp"
#include "Data/Array/Base/Generic.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Internal/ST.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Data::Array::Base {

using rts::Ref;
using rts::World;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Ix = ::Kiv::Internal::Ix;

namespace {

using ::Kiv::Types::unbox_int;
// A cell counts as a cons only when its tag is the (:) constructor's; any other tag is taken as
// the end of the list.
bool is_cons(Ref cell) { return cell.tag() == KT::op_colon_con; }
Ref head(Ref cell) { return KT::op_colon_field<0>(cell); }
Ref tail(Ref cell) { return KT::op_colon_field<1>(cell); }
Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }

// Every record with direct entries is of strict ST or IO.
bool is_strict(Ref mrec) {
  // A record with direct entries answers true without its Monad being evaluated. Otherwise the
  // Monad superclass is evaluated and compared by identity (its bits) with the IO and strict ST
  // records, so any other monad, lazy ST included, takes the chained form.
  if (marray_entries(mrec)) return true;
  Ref m = rts::eval(S_p1MArray(mrec));
  return m.bits == KB::Monad_IO.bits || m.bits == Kiv::Internal::ST::Monad_ST.bits;
}

// Runs an action of strict ST or IO at once by applying it, after its own arguments, to a World
// token; only the strict forms call it.
template <class... As>
Ref run_op(Ref f, As... args) {
  return rts::apply(f, args..., World{});
}

// The chained form goes through the record's Monad superclass: bind is >>=, then is >>, ret is
// return.
Ref monad_of(Ref mrec) { return S_p1MArray(mrec); }
Ref bind(Ref mrec, Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(monad_of(mrec)), m, k); }
Ref then(Ref mrec, Ref m, Ref n) { return rts::apply(KB::op_gt_gt(monad_of(mrec)), m, n); }
Ref ret(Ref mrec, Ref x) { return rts::apply(KB::return_(monad_of(mrec)), x); }

// The offset is a suspended safeIndex, so the bounds check runs only when the step that uses the
// offset demands it.
Ref safe_offset(Ref ix, Ref b, Ref n, Ref i) { return rts::thunk<safeIndex>(ix, b, n, i); }

// ---- getBounds, then getNumElements, then a continuation of both (the chained form) -------------

Ref after_count(Ref k, Ref b, Ref n) { return rts::apply(k, b, n); }
// Second link of the chain: the bounds are evaluated before the count is asked for, then k
// receives both.
Ref after_bounds(Ref mrec, Ref ix, Ref marr, Ref k, Ref b) {
  b = rts::eval(b);
  return bind(mrec, rts::apply(getNumElements(mrec), ix, marr), rts::closure<after_count>(k, b));
}
// Chained form of getBounds >>= \b -> getNumElements >>= \n -> k b n; every chained read, write,
// modify, getElems, getAssocs and mapArray starts here.
Ref with_bounds_count(Ref mrec, Ref ix, Ref marr, Ref k) {
  return bind(mrec, rts::apply(getBounds(mrec), ix, marr),
              rts::closure<after_bounds>(mrec, ix, marr, k));
}

// The bounds, evaluated, and the element count of an array, as the strict forms fetch them.
struct BoundsCount {
  Ref b;
  Ref n;
};
// Runs getBounds, then getNumElements, in the same order as the chained form; only the bounds are
// forced here, and the count is left as the action gave it.
BoundsCount bounds_count(Ref mrec, Ref ix, Ref marr) {
  Ref b = rts::eval(run_op(getBounds(mrec), ix, marr));
  return {b, run_op(getNumElements(mrec), ix, marr)};
}

}  // namespace

// ---- newListArray -------------------------------------------------------------------------------

namespace {

// The strict fill takes the list over at once and walks it in one loop (Note [Streaming a list]
// in rts/gc.hpp).  The action keeps its list, since it may run again; it is a fresh-frames
// closure, so no frame of a run (its entry's own included) keeps a word an earlier call left in
// the stack, such as the list's first suspension from the calls that made the list and the action
// (Note [Fresh frames] in rts/fresh_frames.hpp).
Ref list_fill_strict(Ref mrec, Ref ix, Ref b, Ref es, World) {
  // es is handed over before the array is made and is not touched again in this frame; the walk
  // reads the list only through list.
  rts::Handover list(es);
  Ref marr = run_op(newArray_(mrec), ix, b);
  Ref write = unsafeWrite(mrec);
  // n stays -1 until the first element arrives, so an empty list never computes safeRangeSize.
  // E.g. bounds of three indices and a list of five write offsets 0, 1 and 2; the fourth element
  // only meets k == n and ends the walk.
  int64_t n = -1;
  int64_t k = 0;
  direct::walk_until(list, [&](Ref e) {
    if (n < 0) n = unbox_int(safeRangeSize(ix, b));
    // The callback answers false at the first element past the count, before any write for it, and
    // true after each write.
    if (k == n) return false;
    // Offsets are plain 0-based counts given to unsafeWrite; the only limit on them is the count
    // check above.
    run_op(write, ix, marr, KT::box_int(k++), e);
    return true;
  });
  return marr;
}

// The chained fill of any other monad: a step per element, each made when the one before has run.
// Each step's thunk lets go of its part of the list once updated, but the whole list stays
// reachable while it is walked: the continuation given to the first bind holds it (the action may
// run again), and lazy ST's bind, a suspended application of it, keeps it until the chain it
// starts is done.  A lazy thread keeps every pending step as well (Note [Lazy state threads]):
// measured, some 340 bytes an element, to which the held list adds about 55.
Ref list_fill_step(Ref mrec, Ref ix, Ref marr, Ref n, int64_t k, Ref es) {
  // The cell is forced before the count is looked at; on an empty list or at the end of the list
  // the short-circuit leaves n, a thunk shared by every step, unevaluated, as the strict form
  // does.
  Ref cell = rts::eval(es);
  if (!is_cons(cell) || k == unbox_int(n)) return ret(mrec, marr);
  Ref write = rts::apply(unsafeWrite(mrec), ix, marr, KT::box_int(k), head(cell));
  // The next step is a thunk, made into a step only when >> demands it after this write; k
  // advances by one per cons.
  return then(mrec, write, rts::thunk<list_fill_step>(mrec, ix, marr, n, k + 1, tail(cell)));
}

// Continuation of newArray_'s bind: marr is the new array, and the count is one suspended
// safeRangeSize shared by every step.
Ref list_fill(Ref mrec, Ref ix, Ref b, Ref es, Ref marr) {
  return list_fill_step(mrec, ix, marr, rts::thunk<safeRangeSize>(ix, b), 0, es);
}

}  // namespace

Ref newListArray(Ref mrec, Ref ix, Ref b, Ref es) {
  // The bounds are forced when the action is made, before either form is chosen.
  b = rts::eval(b);
  // Strict form: a fresh-frames closure that runs list_fill_strict once it is given the world; it
  // keeps es so that it can run again.
  if (is_strict(mrec)) return rts::fresh_frames_closure<list_fill_strict>(mrec, ix, b, es);
  // Chained form: newArray_ first, then list_fill over the array it produced.
  return bind(mrec, rts::apply(newArray_(mrec), ix, b), rts::closure<list_fill>(mrec, ix, b, es));
}

Ref listUArrayST(Ref mrec, Ref ix, Ref b, Ref es) { return newListArray(mrec, ix, b, es); }

// ---- newGenArray --------------------------------------------------------------------------------

namespace {

// Unlike newListArray, the array comes from unsafeNewArray_. g's action runs once per index, and
// its result is stored at the next offset before g runs again; the count is computed only once the
// range has a first index, and the loop also stops when k reaches it.
Ref gen_strict(Ref mrec, Ref ix, Ref b, Ref g, World) {
  Ref marr = run_op(unsafeNewArray_(mrec), ix, b);
  Ref write = unsafeWrite(mrec);
  // The range stays suspended until the loop's first eval.
  Ref is = rts::suspend_apply(Ix::range(ix), b);
  int64_t n = -1;
  int64_t k = 0;
  // k counts the cells consumed, so it is the offset of head(cell); e.g. a range [i0, i1] stores g
  // i0 at 0 and g i1 at 1.
  for (Ref cell = rts::eval(is); is_cons(cell); cell = rts::eval(tail(cell)), k++) {
    if (n < 0) n = unbox_int(safeRangeSize(ix, b));
    if (k == n) break;
    Ref e = run_op(g, head(cell));
    run_op(write, ix, marr, KT::box_int(k), e);
  }
  return marr;
}

Ref gen_step(Ref mrec, Ref ix, Ref marr, Ref g, Ref n, int64_t k, Ref is);
// Continuation of g's action: e is its result, written at offset k before the step for the rest of
// the range is made.
Ref gen_store(Ref mrec, Ref ix, Ref marr, Ref g, Ref n, int64_t k, Ref rest, Ref e) {
  Ref write = rts::apply(unsafeWrite(mrec), ix, marr, KT::box_int(k), e);
  return then(mrec, write, rts::thunk<gen_step>(mrec, ix, marr, g, n, k + 1, rest));
}
Ref gen_step(Ref mrec, Ref ix, Ref marr, Ref g, Ref n, int64_t k, Ref is) {
  Ref cell = rts::eval(is);
  // Ends on an exhausted range, or at k == n with the count forced only when a cell remains, and
  // returns the array.
  if (!is_cons(cell) || k == unbox_int(n)) return ret(mrec, marr);
  return bind(mrec, rts::apply(g, head(cell)),
              rts::closure<gen_store>(mrec, ix, marr, g, n, k, tail(cell)));
}
// The count thunk and the suspended range are made once here and passed down every step.
Ref gen_fill(Ref mrec, Ref ix, Ref b, Ref g, Ref marr) {
  Ref n = rts::thunk<safeRangeSize>(ix, b);
  return gen_step(mrec, ix, marr, g, n, 0, rts::suspend_apply(Ix::range(ix), b));
}

}  // namespace

Ref newGenArray(Ref mrec, Ref ix, Ref b, Ref g) {
  // Same dispatch as newListArray, but b is passed on unforced.
  if (is_strict(mrec)) return rts::closure<gen_strict>(mrec, ix, b, g);
  return bind(mrec, rts::apply(unsafeNewArray_(mrec), ix, b),
              rts::closure<gen_fill>(mrec, ix, b, g));
}

// ---- One element by index -----------------------------------------------------------------------

namespace {

// With direct entries: getBounds and getNumElements are the array's fields, the offset stays raw.
Ref read_strict(Ref mrec, Ref ix, Ref marr, Ref i, World) {
  // Direct path: the offset comes from index_within against the evaluated array's own fields and
  // is checked against its count; an out-of-range offset raises with the offset and the count
  // before any read.
  if (const MArrayEntries* e = marray_entries(mrec)) {
    Ref a = rts::eval(marr);
    direct::Fields f = direct::fields(e, a);
    int64_t k = direct::index_within(ix, f.lower, f.upper, i);
    if (k < 0 || k >= f.count) raise_index_error(k, f.count);
    return e->read(a, k);
  }
  // Otherwise the bounds and count come from the record's actions, and safe_index checks i before
  // unsafeRead runs.
  auto [b, n] = bounds_count(mrec, ix, marr);
  return run_op(unsafeRead(mrec), ix, marr, KT::box_int(safe_index(ix, b, n, i)));
}
// Chained continuation: b and n arrive from with_bounds_count, and the suspended offset carries
// the check into unsafeRead's step.
Ref read_at(Ref mrec, Ref ix, Ref marr, Ref i, Ref b, Ref n) {
  return rts::apply(unsafeRead(mrec), ix, marr, safe_offset(ix, b, n, i));
}

// Same two paths as read_strict; the direct write gives unit itself, the other path gives whatever
// unsafeWrite's action gives.
Ref write_strict(Ref mrec, Ref ix, Ref marr, Ref i, Ref e, World) {
  if (const MArrayEntries* d = marray_entries(mrec)) {
    Ref a = rts::eval(marr);
    direct::Fields f = direct::fields(d, a);
    int64_t k = direct::index_within(ix, f.lower, f.upper, i);
    if (k < 0 || k >= f.count) raise_index_error(k, f.count);
    d->write(a, k, e);
    return Kiv::Tuple::Unit;
  }
  auto [b, n] = bounds_count(mrec, ix, marr);
  return run_op(unsafeWrite(mrec), ix, marr, KT::box_int(safe_index(ix, b, n, i)), e);
}
Ref write_at(Ref mrec, Ref ix, Ref marr, Ref i, Ref e, Ref b, Ref n) {
  return rts::apply(unsafeWrite(mrec), ix, marr, safe_offset(ix, b, n, i), e);
}

// The new element of modifyArray (suspended) or modifyArray' (evaluated before it is stored).
Ref modified(Ref f, Ref v, int64_t strict) {
  // strict is 1 from modifyArray' and 0 from modifyArray; with 1, an exception from f v rises
  // here, before the write action is built, so nothing is stored.
  return strict ? rts::eval(rts::apply(f, v)) : rts::suspend_apply(f, v);
}

// Has no direct path: the offset is checked once, boxed, and used for both the read and the write,
// so i goes through safe_index only once.
Ref modify_strict(Ref mrec, Ref ix, Ref marr, Ref i, Ref f, int64_t strict, World) {
  auto [b, n] = bounds_count(mrec, ix, marr);
  Ref off = KT::box_int(safe_index(ix, b, n, i));
  Ref v = run_op(unsafeRead(mrec), ix, marr, off);
  return run_op(unsafeWrite(mrec), ix, marr, off, modified(f, v, strict));
}
// v is the value produced by the read step.
Ref modify_store(Ref mrec, Ref ix, Ref marr, Ref off, Ref f, int64_t strict, Ref v) {
  return rts::apply(unsafeWrite(mrec), ix, marr, off, modified(f, v, strict));
}
Ref modify_at(Ref mrec, Ref ix, Ref marr, Ref i, Ref f, int64_t strict, Ref b, Ref n) {
  Ref off = safe_offset(ix, b, n, i);  // one check, shared by the read and the write
  return bind(mrec, rts::apply(unsafeRead(mrec), ix, marr, off),
              rts::closure<modify_store>(mrec, ix, marr, off, f, strict));
}

// strict picks modifyArray' (1) or modifyArray (0) and is carried unchanged into every step.
Ref modify(Ref mrec, Ref ix, Ref marr, Ref i, Ref f, int64_t strict) {
  if (is_strict(mrec)) return rts::closure<modify_strict>(mrec, ix, marr, i, f, strict);
  return with_bounds_count(mrec, ix, marr, rts::closure<modify_at>(mrec, ix, marr, i, f, strict));
}

}  // namespace

Ref readArray(Ref mrec, Ref ix, Ref marr, Ref i) {
  if (is_strict(mrec)) return rts::closure<read_strict>(mrec, ix, marr, i);
  return with_bounds_count(mrec, ix, marr, rts::closure<read_at>(mrec, ix, marr, i));
}

Ref writeArray(Ref mrec, Ref ix, Ref marr, Ref i, Ref e) {
  if (is_strict(mrec)) return rts::closure<write_strict>(mrec, ix, marr, i, e);
  return with_bounds_count(mrec, ix, marr, rts::closure<write_at>(mrec, ix, marr, i, e));
}

Ref modifyArray(Ref mrec, Ref ix, Ref marr, Ref i, Ref f) {
  return modify(mrec, ix, marr, i, f, 0);
}
Ref modifyArray_p(Ref mrec, Ref ix, Ref marr, Ref i, Ref f) {
  return modify(mrec, ix, marr, i, f, 1);
}

// ---- getElems and getAssocs ---------------------------------------------------------------------

namespace {

// Builds the list from the back so it comes out in offset order: for n = 3, held[2] is consed onto
// [] first, then held[1], then held[0], giving [e0, e1, e2].
Ref list_of(Ref held, int64_t n) {
  Ref es = KT::Nil;
  for (int64_t k = n; k-- > 0;) es = KT::op_colon(rts::read_array(held, k), es);
  return es;
}

// Every read runs, in offset order, before any list cell exists; the values wait in held, a
// runtime array first filled with []. The bounds are fetched, in the same order as in the chained
// form, but not used.
Ref elems_strict(Ref mrec, Ref ix, Ref marr, World) {
  auto [b, count] = bounds_count(mrec, ix, marr);
  (void)b;
  int64_t n = unbox_int(count);
  // A count of zero or below gives [] without allocating held.
  if (n - 1 < 0) return KT::Nil;
  Ref held = rts::new_array(n, KT::Nil);
  Ref read = unsafeRead(mrec);
  for (int64_t k = 0; k < n; k++) rts::write_array(held, k, run_op(read, ix, marr, KT::box_int(k)));
  return list_of(held, n);
}

// Reads of offsets k .. n-1 collected with liftA2 (:), ending in pure [].
Ref elems_chain(Ref mrec, Ref ix, Ref marr, int64_t k, int64_t n) {
  Ref applicative = KB::S_p1Monad(monad_of(mrec));
  // Past the last offset the chain ends; for n = 2 the action is liftA2 (:) (read 0) (liftA2 (:)
  // (read 1) (pure [])).
  if (k > n - 1) return rts::apply(KB::pure(applicative), KT::Nil);
  // Applicative is the Monad's superclass; the rest of the chain is a thunk, so each link is made
  // only if demanded.
  return rts::apply(KB::liftA2(applicative), KT::op_colon_closure,
                    rts::apply(unsafeRead(mrec), ix, marr, KT::box_int(k)),
                    rts::thunk<elems_chain>(mrec, ix, marr, k + 1, n));
}
// The bounds argument from with_bounds_count is ignored; only the count is used.
Ref elems_at(Ref mrec, Ref ix, Ref marr, Ref, Ref n) {
  return elems_chain(mrec, ix, marr, 0, unbox_int(n));
}

// Walks the range of the bounds, checking each index with safe_index and reading it at once; the
// pairs wait in a vector and are consed from the back, so the list keeps range order.
Ref assocs_strict(Ref mrec, Ref ix, Ref marr, World) {
  auto [b, n] = bounds_count(mrec, ix, marr);
  Ref read = unsafeRead(mrec);
  rts::RefVector pairs;
  for (Ref cell = rts::eval(rts::apply(Ix::range(ix), b)); is_cons(cell);
       cell = rts::eval(tail(cell))) {
    Ref i = head(cell);
    pairs.push_back(pair(i, run_op(read, ix, marr, KT::box_int(safe_index(ix, b, n, i)))));
  }
  Ref out = KT::Nil;
  for (size_t k = pairs.size(); k-- > 0;) out = KT::op_colon(pairs[k], out);
  return out;
}

// Pairs the read value with its index and returns the pair in the record's monad.
Ref make_pair(Ref mrec, Ref i, Ref e) { return ret(mrec, pair(i, e)); }
// Per index: a checked read bound to make_pair, joined to the rest by liftA2 (:); an exhausted
// range gives pure [].
Ref assocs_chain(Ref mrec, Ref ix, Ref marr, Ref b, Ref n, Ref is) {
  Ref applicative = KB::S_p1Monad(monad_of(mrec));
  Ref cell = rts::eval(is);
  if (!is_cons(cell)) return rts::apply(KB::pure(applicative), KT::Nil);
  Ref i = head(cell);
  Ref one = bind(mrec, rts::apply(unsafeRead(mrec), ix, marr, safe_offset(ix, b, n, i)),
                 rts::closure<make_pair>(mrec, i));
  return rts::apply(KB::liftA2(applicative), KT::op_colon_closure, one,
                    rts::thunk<assocs_chain>(mrec, ix, marr, b, n, tail(cell)));
}
Ref assocs_at(Ref mrec, Ref ix, Ref marr, Ref b, Ref n) {
  return assocs_chain(mrec, ix, marr, b, n, rts::suspend_apply(Ix::range(ix), b));
}

}  // namespace

Ref getElems(Ref mrec, Ref ix, Ref marr) {
  if (is_strict(mrec)) return rts::closure<elems_strict>(mrec, ix, marr);
  return with_bounds_count(mrec, ix, marr, rts::closure<elems_at>(mrec, ix, marr));
}

Ref getAssocs(Ref mrec, Ref ix, Ref marr) {
  if (is_strict(mrec)) return rts::closure<assocs_strict>(mrec, ix, marr);
  return with_bounds_count(mrec, ix, marr, rts::closure<assocs_at>(mrec, ix, marr));
}

// ---- mapArray and mapIndices --------------------------------------------------------------------

namespace {

// Reads go through the source record and writes through the target's. The new array takes the
// source's bounds, and offset k of the source goes to offset k of the new array, stored as
// suspended f applied to the value read, so f itself never runs here. Only the source record
// decides whether the strict form is taken.
Ref map_strict(Ref from, Ref to, Ref ix, Ref f, Ref marr, World) {
  auto [b, count] = bounds_count(from, ix, marr);
  int64_t n = unbox_int(count);
  Ref out = run_op(newArray_(to), ix, b);
  Ref read = unsafeRead(from), write = unsafeWrite(to);
  for (int64_t k = 0; k < n; k++) {
    Ref off = KT::box_int(k);
    run_op(write, ix, out, off, rts::suspend_apply(f, run_op(read, ix, marr, off)));
  }
  return out;
}

Ref map_step(Ref from, Ref to, Ref ix, Ref f, Ref marr, Ref out, int64_t k, int64_t n);
// Each read is bound with the source record's Monad, and each write is sequenced with the target
// record's.
Ref map_store(Ref from, Ref to, Ref ix, Ref f, Ref marr, Ref out, int64_t k, int64_t n, Ref e) {
  Ref write = rts::apply(unsafeWrite(to), ix, out, KT::box_int(k), rts::suspend_apply(f, e));
  return then(to, write, rts::thunk<map_step>(from, to, ix, f, marr, out, k + 1, n));
}
Ref map_step(Ref from, Ref to, Ref ix, Ref f, Ref marr, Ref out, int64_t k, int64_t n) {
  // Stops past offset n - 1 and returns the new array.
  if (k > n - 1) return ret(to, out);
  return bind(from, rts::apply(unsafeRead(from), ix, marr, KT::box_int(k)),
              rts::closure<map_store>(from, to, ix, f, marr, out, k, n));
}
// n is the source count from with_bounds_count; out is the new array from newArray_.
Ref map_begin(Ref from, Ref to, Ref ix, Ref f, Ref marr, Ref n, Ref out) {
  return map_step(from, to, ix, f, marr, out, 0, unbox_int(n));
}
Ref map_at(Ref from, Ref to, Ref ix, Ref f, Ref marr, Ref b, Ref n) {
  // The new array gets the source's bounds b.
  return bind(to, rts::apply(newArray_(to), ix, b),
              rts::closure<map_begin>(from, to, ix, f, marr, n));
}

// For each index i of the new bounds, in range order, reads the source at g i through readArray,
// checked with the source's Ix, and writes at i's checked offset in the new array; n is the new
// array's own count.
Ref indices_strict(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr, World) {
  Ref out = run_op(newArray_(mrec), ix, b);
  Ref n = run_op(getNumElements(mrec), ix, out);
  Ref write = unsafeWrite(mrec);
  for (Ref cell = rts::eval(rts::apply(Ix::range(ix), b)); is_cons(cell);
       cell = rts::eval(tail(cell))) {
    Ref i = head(cell);
    // readArray builds a whole action here, taking whatever path the record allows, and run_op
    // runs it at once; g i stays suspended until that check demands it.
    Ref e = run_op(readArray(mrec, ix_from, marr, rts::suspend_apply(g, i)));
    run_op(write, ix, out, KT::box_int(safe_index(ix, b, n, i)), e);
  }
  return out;
}

Ref indices_step(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr, Ref out, Ref n, Ref is);
// Stores the source element e at new index i, then goes on with the rest of the range.
Ref indices_store(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr, Ref out, Ref n, Ref i,
                  Ref rest, Ref e) {
  Ref write = rts::apply(unsafeWrite(mrec), ix, out, safe_offset(ix, b, n, i), e);
  return then(mrec, write, rts::thunk<indices_step>(mrec, ix, ix_from, b, g, marr, out, n, rest));
}
Ref indices_step(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr, Ref out, Ref n, Ref is) {
  Ref cell = rts::eval(is);
  if (!is_cons(cell)) return ret(mrec, out);
  Ref i = head(cell);
  return bind(mrec, readArray(mrec, ix_from, marr, rts::suspend_apply(g, i)),
              rts::closure<indices_store>(mrec, ix, ix_from, b, g, marr, out, n, i, tail(cell)));
}
// The range of the new bounds is walked only after the new array's count has been fetched.
Ref indices_count(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr, Ref out, Ref n) {
  Ref range = rts::suspend_apply(Ix::range(ix), b);
  return indices_step(mrec, ix, ix_from, b, g, marr, out, n, range);
}
Ref indices_begin(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr, Ref out) {
  return bind(mrec, rts::apply(getNumElements(mrec), ix, out),
              rts::closure<indices_count>(mrec, ix, ix_from, b, g, marr, out));
}

}  // namespace

Ref mapArray(Ref from, Ref to, Ref ix, Ref f, Ref marr) {
  if (is_strict(from)) return rts::closure<map_strict>(from, to, ix, f, marr);
  return with_bounds_count(from, ix, marr, rts::closure<map_at>(from, to, ix, f, marr));
}

Ref mapIndices(Ref mrec, Ref ix, Ref ix_from, Ref b, Ref g, Ref marr) {
  // b is forced first, as in newListArray; in both forms the new array is made with newArray_ of
  // this same record.
  b = rts::eval(b);
  if (is_strict(mrec)) return rts::closure<indices_strict>(mrec, ix, ix_from, b, g, marr);
  return bind(mrec, rts::apply(newArray_(mrec), ix, b),
              rts::closure<indices_begin>(mrec, ix, ix_from, b, g, marr));
}

// ---- Folds and traversals -----------------------------------------------------------------------
// kind: 0 foldl with an action, 1 foldl pure, 2 foldr with an action, 3 foldr pure, 4 traversal.

namespace {

// The values follow the numbering in the comment above: kLeftM is 0 and kEach is 4.
enum Kind : int64_t { kLeftM, kLeft, kRightM, kRight, kEach };

// True when offsets run upward from 0 to n - 1, as for both left folds and the traversal; the
// right folds run from n - 1 down to 0.
bool rightward(int64_t kind) { return kind == kLeftM || kind == kLeft || kind == kEach; }

// The traversal runs f's action on each element in offset order, discards the results and gives
// unit without touching z. The folds force z and each accumulator; the M kinds run f's action, the
// pure kinds apply f, as f a x for left folds and f x a for right. E.g. a right fold with n = 3
// visits offsets 2, 1, 0.
Ref fold_strict(Ref mrec, Ref ix, int64_t kind, Ref f, Ref z, Ref marr, World) {
  int64_t n = unbox_int(run_op(getNumElements(mrec), ix, marr));
  Ref read = unsafeRead(mrec);
  if (kind == kEach) {
    for (int64_t k = 0; k < n; k++) (void)run_op(f, run_op(read, ix, marr, KT::box_int(k)));
    return Kiv::Tuple::Unit;
  }
  Ref a = rts::eval(z);
  int64_t k = rightward(kind) ? 0 : n - 1;
  while (rightward(kind) ? k < n : k >= 0) {
    Ref x = run_op(read, ix, marr, KT::box_int(k));
    switch (kind) {
      case kLeftM:
        a = run_op(f, a, x);
        break;
      case kLeft:
        a = rts::apply(f, a, x);
        break;
      case kRightM:
        a = run_op(f, x, a);
        break;
      default:
        a = rts::apply(f, x, a);
        break;
    }
    // Forcing here keeps the accumulator evaluated after each step of every fold kind.
    a = rts::eval(a);
    k += rightward(kind) ? 1 : -1;
  }
  return a;
}

Ref fold_step(Ref mrec, Ref ix, int64_t kind, Ref f, Ref marr, int64_t k, int64_t n, Ref a);
Ref fold_next(Ref mrec, Ref ix, int64_t kind, Ref f, Ref marr, int64_t k, int64_t n, Ref a) {
  // Forces the accumulator before the next read.
  return fold_step(mrec, ix, kind, f, marr, k, n, kind == kEach ? a : rts::eval(a));
}
// x is the element read at k. The M kinds bind f's action and carry its result on; the pure kinds
// pass suspended f applied, which fold_next forces; the traversal sequences f x with >> and keeps
// a unchanged.
Ref fold_apply(Ref mrec, Ref ix, int64_t kind, Ref f, Ref marr, int64_t k, int64_t n, Ref a,
               Ref x) {
  int64_t next = rightward(kind) ? k + 1 : k - 1;
  switch (kind) {
    case kLeftM:
      return bind(mrec, rts::apply(f, a, x),
                  rts::closure<fold_next>(mrec, ix, kind, f, marr, next, n));
    case kRightM:
      return bind(mrec, rts::apply(f, x, a),
                  rts::closure<fold_next>(mrec, ix, kind, f, marr, next, n));
    case kLeft:
      return fold_next(mrec, ix, kind, f, marr, next, n, rts::suspend_apply(f, a, x));
    case kRight:
      return fold_next(mrec, ix, kind, f, marr, next, n, rts::suspend_apply(f, x, a));
    default:
      return then(mrec, rts::apply(f, x),
                  rts::thunk<fold_step>(mrec, ix, kind, f, marr, next, n, a));
  }
}
Ref fold_step(Ref mrec, Ref ix, int64_t kind, Ref f, Ref marr, int64_t k, int64_t n, Ref a) {
  // Past the last offset in the walking direction, the accumulator is returned.
  if (rightward(kind) ? k >= n : k < 0) return ret(mrec, a);
  return bind(mrec, rts::apply(unsafeRead(mrec), ix, marr, KT::box_int(k)),
              rts::closure<fold_apply>(mrec, ix, kind, f, marr, k, n, a));
}
Ref fold_count(Ref mrec, Ref ix, int64_t kind, Ref f, Ref z, Ref marr, Ref count) {
  int64_t n = unbox_int(count);
  Ref a = kind == kEach ? Kiv::Tuple::Unit : rts::eval(z);
  // With a count of zero a left walk starts at 0 and a right one at -1, so either ends at once
  // with the forced z, or with unit for the traversal.
  return fold_step(mrec, ix, kind, f, marr, rightward(kind) ? 0 : n - 1, n, a);
}

Ref fold(Ref mrec, Ref ix, int64_t kind, Ref f, Ref z, Ref marr) {
  // The strict form fetches the count inside fold_strict; the chained form fetches it first and
  // continues in fold_count.
  if (is_strict(mrec)) return rts::closure<fold_strict>(mrec, ix, kind, f, z, marr);
  return bind(mrec, rts::apply(getNumElements(mrec), ix, marr),
              rts::closure<fold_count>(mrec, ix, kind, f, z, marr));
}

}  // namespace

Ref foldlMArrayM_p(Ref mrec, Ref ix, Ref f, Ref z, Ref marr) {
  return fold(mrec, ix, kLeftM, f, z, marr);
}
Ref foldlMArray_p(Ref mrec, Ref ix, Ref f, Ref z, Ref marr) {
  return fold(mrec, ix, kLeft, f, z, marr);
}
Ref foldrMArrayM_p(Ref mrec, Ref ix, Ref f, Ref z, Ref marr) {
  return fold(mrec, ix, kRightM, f, z, marr);
}
Ref foldrMArray_p(Ref mrec, Ref ix, Ref f, Ref z, Ref marr) {
  return fold(mrec, ix, kRight, f, z, marr);
}
Ref mapMArrayM_(Ref mrec, Ref ix, Ref f, Ref marr) {
  // z is [] only to fill the slot: the traversal paths never read it.
  return fold(mrec, ix, kEach, f, KT::Nil, marr);
}
// Same traversal, with its arguments in the other order.
Ref forMArrayM_(Ref mrec, Ref ix, Ref marr, Ref f) { return mapMArrayM_(mrec, ix, f, marr); }

// Each exported operation is also kept as a constant closure built with RTS_FUN.
constinit const Ref newListArray_closure = RTS_FUN(newListArray);
constinit const Ref listUArrayST_closure = RTS_FUN(listUArrayST);
constinit const Ref newGenArray_closure = RTS_FUN(newGenArray);
constinit const Ref readArray_closure = RTS_FUN(readArray);
constinit const Ref writeArray_closure = RTS_FUN(writeArray);
constinit const Ref modifyArray_closure = RTS_FUN(modifyArray);
constinit const Ref modifyArray_p_closure = RTS_FUN(modifyArray_p);
constinit const Ref getElems_closure = RTS_FUN(getElems);
constinit const Ref getAssocs_closure = RTS_FUN(getAssocs);
constinit const Ref mapArray_closure = RTS_FUN(mapArray);
constinit const Ref mapIndices_closure = RTS_FUN(mapIndices);
constinit const Ref foldlMArrayM_p_closure = RTS_FUN(foldlMArrayM_p);
constinit const Ref foldlMArray_p_closure = RTS_FUN(foldlMArray_p);
constinit const Ref foldrMArrayM_p_closure = RTS_FUN(foldrMArrayM_p);
constinit const Ref foldrMArray_p_closure = RTS_FUN(foldrMArray_p);
constinit const Ref mapMArrayM__closure = RTS_FUN(mapMArrayM_);
constinit const Ref forMArrayM__closure = RTS_FUN(forMArrayM_);

}  // namespace Data::Array::Base
