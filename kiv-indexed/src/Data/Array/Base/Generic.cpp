// Module Data.Array.Base: building, reading and updating immutable arrays through their records.
#include "Data/Array/Base/Generic.hpp"

#include "Data/Array/Base/Direct.hpp"
#include "Kiv/Internal/Arr.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/fresh_frames.hpp"

namespace Data::Array::Base {

using rts::Ref;
using rts::World;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Ix = ::Kiv::Internal::Ix;
namespace Arr = ::Kiv::Internal::Arr;

namespace {

using ::Kiv::Types::unbox_int;
// Thin wrappers over the list constructor and the pair record, so the lazy producers below read as
// list code.
Ref cons(Ref x, Ref xs) { return KT::op_colon(x, xs); }
Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
bool is_cons(Ref cell) { return cell.tag() == KT::op_colon_con; }
Ref head(Ref cell) { return KT::op_colon_field<0>(cell); }
Ref tail(Ref cell) { return KT::op_colon_field<1>(cell); }

// The suspended safe offset of index i: its check runs when the offset is demanded.
Ref safe_offset(Ref ix, Ref b, Ref n, Ref i) { return rts::thunk<safeIndex>(ix, b, n, i); }

// (index, x) pairs turned into (safe offset, x) pairs, cell by cell: walking to a pair evaluates
// the list cell and the pair, neither the index nor the value.
Ref checked_pairs(Ref ix, Ref b, Ref n, Ref ies) {
  // Only the list cell is evaluated here; an ended list gives Nil, so the record's walk stops at
  // the caller's list end.
  Ref cell = rts::eval(ies);
  if (!is_cons(cell)) return KT::Nil;
  Ref p = rts::eval(head(cell));
  // The rest is built as a thunk before the cons, so the next cell of ies is evaluated only when
  // the record walks past this pair. Every offset shares b and the suspended count n, so the count
  // is computed at most once for the whole list.
  Ref rest = rts::thunk<checked_pairs>(ix, b, n, tail(cell));
  return cons(
      pair(safe_offset(ix, b, n, Kiv::Tuple::Tuple2_field<0>(p)), Kiv::Tuple::Tuple2_field<1>(p)),
      rest);
}

// (k, e_k) for k = from .. n-1, stopping where es ends; es is not looked at past its n-th cell.
Ref numbered(int64_t from, int64_t n, Ref es) {
  // The limit is tested before es is evaluated. For from = 3 and n = 3 this returns Nil without
  // touching the list, which is what keeps listArray from looking past the array's count.
  if (from >= n) return KT::Nil;
  Ref cell = rts::eval(es);
  if (!is_cons(cell)) return KT::Nil;
  // The offset is boxed as the record expects; the element is passed on unevaluated.
  return cons(pair(KT::box_int(from), head(cell)), rts::thunk<numbered>(from + 1, n, tail(cell)));
}

// The count is computed only when this thunk is forced, that is, when unsafeArray first walks the
// pairs, not when listArray is applied.
Ref list_pairs(Ref ix, Ref b, Ref es) { return numbered(0, safe_range_size(ix, b), es); }

// (k, suspended g i_k) along the range, for k below n.
Ref generated(int64_t from, int64_t n, Ref g, Ref is) {
  // The walk is cut both by the count n and by the end of the range list, whichever comes first.
  if (from >= n) return KT::Nil;
  Ref cell = rts::eval(is);
  if (!is_cons(cell)) return KT::Nil;
  // g is applied lazily, so an element that is never demanded never runs g.
  Ref e = rts::suspend_apply(g, head(cell));
  return cons(pair(KT::box_int(from), e), rts::thunk<generated>(from + 1, n, g, tail(cell)));
}

Ref gen_pairs(Ref ix, Ref b, Ref g) {
  // The range stays suspended until generated evaluates its first cell.
  Ref range = rts::suspend_apply(Ix::range(ix), b);
  return generated(0, safe_range_size(ix, b), g, range);
}

// The pairs of a list of (offset, x) handed over, in order: the list cell, the pair and the
// offset evaluated.
template <class F>
void each_offset(rts::Handover& list, F f) {
  // Each pair is evaluated to split it, and its offset is evaluated before f sees it; the value
  // stays suspended.
  direct::walk(list, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    f(rts::eval(p.first), p.second);
  });
}

// Applies the record's operation to its arguments and a World token, so the action runs at once as
// a strict state step.
template <class... As>
Ref run_op(Ref f, As... args) {
  return rts::apply(f, args..., World{});
}

}  // namespace

// ---- Building immutable arrays ------------------------------------------------------------------

// The builders hand the caller's list over at once: from here on only the loop that consumes it
// holds it (Note [Streaming a list] in rts/gc.hpp).  A record without direct entries gets the
// list of (offset, element) pairs, made cell by cell as it walks it.

static Ref array_(Ref irec, Ref ix, Ref b, Ref ies) {
  // The list is taken over before anything else runs, so from here on this frame and then the
  // consumer are its only holders.
  rts::Handover list(ies);
  // The bounds are evaluated once here so the direct entries, the count thunk and every checked
  // offset share one value.
  b = rts::eval(b);
  if (const IArrayEntries* e = iarray_entries(irec)) return e->array(ix, b, list);
  // The count is suspended and shared: it is computed when the first checked offset is forced,
  // then reused by every later one.
  Ref n = rts::thunk<safeRangeSize>(ix, b);
  // take() moves the list into the thunk, leaving the handover empty, so no C++ local keeps the
  // list's head alive.
  return rts::apply(unsafeArray(irec), ix, b, rts::thunk<checked_pairs>(ix, b, n, list.take()));
}
RTS_FRESH_FRAMES_ENTRY(Ref, array, (Ref, Ref, Ref, Ref), array_)

static Ref listArray_(Ref irec, Ref ix, Ref b, Ref es) {
  rts::Handover list(es);
  b = rts::eval(b);
  if (const IArrayEntries* e = iarray_entries(irec)) return e->list_array(ix, b, list);
  // No count thunk is made here: list_pairs computes the count itself, and offsets from 0 upward
  // need no index check.
  return rts::apply(unsafeArray(irec), ix, b, rts::thunk<list_pairs>(ix, b, list.take()));
}
RTS_FRESH_FRAMES_ENTRY(Ref, listArray, (Ref, Ref, Ref, Ref), listArray_)

Ref genArray(Ref irec, Ref ix, Ref b, Ref g) {
  // g is a function, not a list, so there is nothing to hand over; only the bounds are evaluated
  // up front.
  b = rts::eval(b);
  return rts::apply(unsafeArray(irec), ix, b, rts::thunk<gen_pairs>(ix, b, g));
}

static Ref accumArray_(Ref irec, Ref ix, Ref f, Ref init, Ref b, Ref ies) {
  rts::Handover list(ies);
  b = rts::eval(b);
  // With direct entries the record folds the pairs in itself; otherwise unsafeAccumArray gets the
  // checked pairs, like array.
  if (const IArrayEntries* e = iarray_entries(irec)) return e->accum_array(ix, f, init, b, list);
  Ref n = rts::thunk<safeRangeSize>(ix, b);
  return rts::apply(unsafeAccumArray(irec), ix, f, init, b,
                    rts::thunk<checked_pairs>(ix, b, n, list.take()));
}
RTS_FRESH_FRAMES_ENTRY(Ref, accumArray, (Ref, Ref, Ref, Ref, Ref, Ref), accumArray_)

constinit const Ref array_closure = RTS_FUN(array);
constinit const Ref listArray_closure = RTS_FUN(listArray);
constinit const Ref genArray_closure = RTS_FUN(genArray);
constinit const Ref accumArray_closure = RTS_FUN(accumArray);

// The state-thread builders take their lists over too, and walk them in one loop each.

static Ref listArrayST_(Ref ix, Ref b, Ref es, World w) {
  rts::Handover list(es);
  b = rts::eval(b);
  // Every slot starts as arrEleBottom, so slots past the end of a short list keep it.
  Ref marr = Arr::newSTArray(ix, b, arrEleBottom, w);
  int64_t n = unbox_int(Arr::numElementsSTArray(marr));
  // The slots are written directly below, with no bounds test beyond the k < n stop.
  Ref slots = rts::field(rts::eval(marr).obj(), Arr::STArray_slot[3]);
  // The cell after the last stored element is looked at before the count stops the fill.
  int64_t k = 0;
  // For n = 2 and the list [a, b, c], a goes to slot 0 and b to slot 1; then the cell of c is
  // evaluated and the step returns false before storing it.
  direct::walk_until(list, [&](Ref e) {
    if (k == n) return false;
    rts::write_array(slots, k++, e);
    return true;
  });
  return marr;
}
RTS_FRESH_FRAMES_ENTRY(Ref, listArrayST, (Ref, Ref, Ref, World), listArrayST_)

static Ref unsafeAccumArrayST_(Ref ix, Ref f, Ref init, Ref b, Ref ies, World w) {
  rts::Handover list(ies);
  b = rts::eval(b);
  // Unlike listArrayST, every slot starts as the caller's initial value, the base of each
  // accumulation.
  Ref marr = Arr::newSTArray(ix, b, init, w);
  Ref slots = rts::field(rts::eval(marr).obj(), Arr::STArray_slot[3]);
  direct::walk(list, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    int64_t k = unbox_int(p.first);
    // Offsets are used unchecked. The slot takes a suspended f old x, so initial z with pairs (0,
    // x), (0, y) leaves slot 0 as the suspension of f (f z x) y.
    rts::write_array(slots, k, rts::suspend_apply(f, rts::read_array(slots, k), p.second));
  });
  return marr;
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeAccumArrayST, (Ref, Ref, Ref, Ref, Ref, World),
                       unsafeAccumArrayST_)

// With the record's direct entries the elements are stored, and accumulated, in place; otherwise
// through its unsafeRead and unsafeWrite.
static Ref unsafeArrayUArray_(Ref mrec, Ref ix, Ref b, Ref ies, Ref init, World w) {
  rts::Handover list(ies);
  b = rts::eval(b);
  Ref marr = run_op(newArray(mrec), ix, b, init);  // evaluated by the first write
  // The record is looked up once; unsafeWrite is fetched only when there are no direct entries,
  // since that path alone needs it.
  const MArrayEntries* e = marray_entries(mrec);
  Ref write = e ? Ref{0} : unsafeWrite(mrec);
  direct::walk(list, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    if (e) {
      // Re-evaluating marr on each pair costs little after the first: the first call runs the
      // suspended newArray result, and later calls find it evaluated.
      marr = rts::eval(marr);
      int64_t k = unbox_int(p.first);
      e->write(marr, k, p.second);
    } else {
      // Without direct entries each pair runs the record's unsafeWrite action, which takes the
      // offset as it is.
      run_op(write, ix, marr, p.first, p.second);
    }
  });
  // The mutable array is frozen in place, so the UArray shares the bytes written above.
  return unsafeFreezeSTUArray(marr, w);
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeArrayUArray, (Ref, Ref, Ref, Ref, Ref, World), unsafeArrayUArray_)

static Ref unsafeAccumArrayUArray_(Ref mrec, Ref ix, Ref f, Ref init, Ref b, Ref ies, World w) {
  rts::Handover list(ies);
  b = rts::eval(b);
  Ref marr = run_op(newArray(mrec), ix, b, init);  // evaluated by the first read
  const MArrayEntries* e = marray_entries(mrec);
  // Both operations are fetched only on the path without direct entries.
  Ref read = e ? Ref{0} : unsafeRead(mrec), write = e ? Ref{0} : unsafeWrite(mrec);
  direct::walk(list, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    if (e) {
      marr = rts::eval(marr);
      int64_t k = unbox_int(p.first);
      // The direct entry reads, combines with f and writes back in place for offset k.
      e->accumulate(marr, k, f, p.second);
    } else {
      Ref v = run_op(read, ix, marr, p.first);
      // The old value is read as an action, and the new one is the suspended f v x, so the
      // combining is deferred.
      run_op(write, ix, marr, p.first, rts::suspend_apply(f, v, p.second));
    }
  });
  return unsafeFreezeSTUArray(marr, w);
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeAccumArrayUArray, (Ref, Ref, Ref, Ref, Ref, Ref, World),
                       unsafeAccumArrayUArray_)

constinit const Ref listArrayST_closure = RTS_FUN(listArrayST);
constinit const Ref unsafeAccumArrayST_closure = RTS_FUN(unsafeAccumArrayST);
constinit const Ref unsafeArrayUArray_closure = RTS_FUN(unsafeArrayUArray);
constinit const Ref unsafeAccumArrayUArray_closure = RTS_FUN(unsafeAccumArrayUArray);

// ---- Reading and updating immutable arrays ------------------------------------------------------

namespace {

// The count is suspended so that a list which is never walked never asks the record for it.
Ref count_of(Ref irec, Ref ix, Ref arr) { return rts::suspend_apply(numElements(irec), ix, arr); }

Ref elems_from(Ref at, Ref ix, Ref arr, int64_t k, int64_t n) {
  // For n = 0 the test 0 > -1 holds at once, giving an empty list without calling unsafeAt.
  if (k > n - 1) return KT::Nil;
  return cons(rts::suspend_apply(at, ix, arr, KT::box_int(k)),
              rts::thunk<elems_from>(at, ix, arr, k + 1, n));
}

Ref assocs_from(Ref irec, Ref ix, Ref arr, Ref b, Ref n, Ref is) {
  Ref cell = rts::eval(is);
  if (!is_cons(cell)) return KT::Nil;
  Ref i = head(cell);
  // The element is read at a suspended safe offset, so an index outside the array raises only when
  // that element is demanded, not when the list is walked.
  Ref e = rts::suspend_apply(unsafeAt(irec), ix, arr, safe_offset(ix, b, n, i));
  return cons(pair(i, e), rts::thunk<assocs_from>(irec, ix, arr, b, n, tail(cell)));
}

Ref mapped_from(Ref at, Ref ix, Ref f, Ref arr, int64_t k, int64_t n) {
  if (k > n - 1) return KT::Nil;
  Ref off = KT::box_int(k);
  // Both the lookup and f stay suspended; the pair's offset is k itself, since source and result
  // share the bounds.
  Ref e = rts::suspend_apply(f, rts::suspend_apply(at, ix, arr, off));
  return cons(pair(off, e), rts::thunk<mapped_from>(at, ix, f, arr, k + 1, n));
}

Ref mapped_pairs(Ref from, Ref ix, Ref f, Ref arr) {
  // The source's count is asked for only when the target's unsafeArray first forces this thunk.
  int64_t n = unbox_int(rts::apply(numElements(from), ix, arr));
  return mapped_from(unsafeAt(from), ix, f, arr, 0, n);
}

// The element at g i of the source, looked up as `!` does with the source's shared bounds and
// count.
Ref lookup_at(Ref irec, Ref ix_from, Ref arr, Ref sb, Ref sn, Ref i_from) {
  // The source bounds are a shared thunk, so evaluating them here computes them once across all
  // lookups.
  Ref b = rts::eval(sb);
  return rts::apply(unsafeAt(irec), ix_from, arr, safe_offset(ix_from, b, sn, i_from));
}

Ref ixmap_pairs(Ref irec, Ref ix, Ref ix_from, Ref b, Ref n, Ref g, Ref arr, Ref sb, Ref sn,
                Ref is) {
  Ref cell = rts::eval(is);
  if (!is_cons(cell)) return KT::Nil;
  Ref i = head(cell);
  // g i and its lookup are both suspended, so the source is only indexed when the new element is
  // demanded.
  Ref e = rts::thunk<lookup_at>(irec, ix_from, arr, sb, sn, rts::suspend_apply(g, i));
  // The new index is checked against the new bounds and count; the source index is checked against
  // the source's own in lookup_at.
  return cons(pair(safe_offset(ix, b, n, i), e),
              rts::thunk<ixmap_pairs>(irec, ix, ix_from, b, n, g, arr, sb, sn, tail(cell)));
}

}  // namespace

// The element is demanded when this runs, so the check runs now, in the order of safeIndex: the
// bounds, the index, then the count.
// With direct entries the bounds and the count are the array's fields: no pair, no box.
Ref op_bang(Ref irec, Ref ix, Ref arr, Ref i) {
  if (const IArrayEntries* e = iarray_entries(irec)) {
    Ref a = rts::eval(arr);
    direct::Fields f = direct::fields(e, a);
    // Through the direct entries the bounds come from the array's own fields, with no bounds pair
    // and no boxed count.
    int64_t k = direct::index_within(ix, f.lower, f.upper, i);
    // With a count of 3, offsets 0 to 2 pass; an offset of 3 raises the index error with 3 and 3.
    if (k < 0 || k >= f.count) raise_index_error(k, f.count);
    return e->at(a, k);
  }
  Ref b = rts::eval(rts::apply(bounds(irec), ix, arr));
  // The index is taken against the bounds before the count is asked for, keeping safeIndex's order
  // of errors.
  int64_t k = Ix::index_of(ix, b, i);
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  if (k < 0 || k >= n) raise_index_error(k, n);
  return rts::apply(unsafeAt(irec), ix, arr, KT::box_int(k));
}

Ref op_bang_question(Ref irec, Ref ix, Ref arr, Ref i) {
  // The bounds stay suspended: inRange forces them, and unsafeIndex then shares the same value.
  Ref b = rts::suspend_apply(bounds(irec), ix, arr);
  // Any result but True gives Nothing, so the element and its offset are built only for an index
  // in range.
  if (rts::eval(rts::apply(Ix::inRange(ix), b, i)).tag() != KT::True_con) return KB::Nothing;
  Ref off = rts::suspend_apply(Ix::unsafeIndex(ix), b, i);
  return KB::Just(rts::suspend_apply(unsafeAt(irec), ix, arr, off));
}

Ref indices(Ref irec, Ref ix, Ref arr) {
  // The range is built lazily from suspended bounds, so indices of an array that is never walked
  // forces nothing.
  return rts::apply(Ix::range(ix), rts::suspend_apply(bounds(irec), ix, arr));
}

Ref elems(Ref irec, Ref ix, Ref arr) {
  // The count is computed now, so the list's length is fixed before any element is read.
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  return elems_from(unsafeAt(irec), ix, arr, 0, n);
}

Ref assocs(Ref irec, Ref ix, Ref arr) {
  // The bounds are evaluated now, because both the range and every checked offset need them.
  Ref b = rts::eval(rts::apply(bounds(irec), ix, arr));
  Ref n = count_of(irec, ix, arr);
  return assocs_from(irec, ix, arr, b, n, rts::suspend_apply(Ix::range(ix), b));
}

static Ref op_slash_slash_(Ref irec, Ref ix, Ref arr, Ref ies) {
  rts::Handover list(ies);
  // The direct path evaluates the array first and hands the list straight to the record.
  if (const IArrayEntries* e = iarray_entries(irec)) return e->replace(ix, rts::eval(arr), list);
  Ref b = rts::eval(rts::apply(bounds(irec), ix, arr));
  // Every offset shares one suspended count, computed only if some offset is forced.
  Ref pairs = rts::thunk<checked_pairs>(ix, b, count_of(irec, ix, arr), list.take());
  return rts::apply(unsafeReplace(irec), ix, arr, pairs);
}
RTS_FRESH_FRAMES_ENTRY(Ref, op_slash_slash, (Ref, Ref, Ref, Ref), op_slash_slash_)

static Ref accum_(Ref irec, Ref ix, Ref f, Ref arr, Ref ies) {
  rts::Handover list(ies);
  // Same shape as `//`, with the record's accum entry or unsafeAccum.
  if (const IArrayEntries* e = iarray_entries(irec)) return e->accum(ix, f, rts::eval(arr), list);
  Ref b = rts::eval(rts::apply(bounds(irec), ix, arr));
  Ref pairs = rts::thunk<checked_pairs>(ix, b, count_of(irec, ix, arr), list.take());
  return rts::apply(unsafeAccum(irec), ix, f, arr, pairs);
}
RTS_FRESH_FRAMES_ENTRY(Ref, accum, (Ref, Ref, Ref, Ref, Ref), accum_)

Ref amap(Ref from, Ref to, Ref ix, Ref f, Ref arr) {
  // The result takes the source's bounds, evaluated here, and the source's offsets carry over
  // unchanged.
  Ref b = rts::eval(rts::apply(bounds(from), ix, arr));
  return rts::apply(unsafeArray(to), ix, b, rts::thunk<mapped_pairs>(from, ix, f, arr));
}

Ref ixmap(Ref irec, Ref ix, Ref ix_from, Ref b, Ref g, Ref arr) {
  b = rts::eval(b);
  // The new count is suspended and shared by every checked offset of the new range.
  Ref n = rts::thunk<safeRangeSize>(ix, b);
  // The source's bounds and count are suspended once here and shared by every lookup_at, so each
  // is computed at most once.
  Ref sb = rts::suspend_apply(bounds(irec), ix_from, arr);
  Ref sn = count_of(irec, ix_from, arr);
  Ref range = rts::suspend_apply(Ix::range(ix), b);
  return rts::apply(unsafeArray(irec), ix, b,
                    rts::thunk<ixmap_pairs>(irec, ix, ix_from, b, n, g, arr, sb, sn, range));
}

constinit const Ref op_bang_closure = RTS_FUN(op_bang);
constinit const Ref op_bang_question_closure = RTS_FUN(op_bang_question);
constinit const Ref indices_closure = RTS_FUN(indices);
constinit const Ref elems_closure = RTS_FUN(elems);
constinit const Ref assocs_closure = RTS_FUN(assocs);
constinit const Ref op_slash_slash_closure = RTS_FUN(op_slash_slash);
constinit const Ref accum_closure = RTS_FUN(accum);
constinit const Ref amap_closure = RTS_FUN(amap);
constinit const Ref ixmap_closure = RTS_FUN(ixmap);

// ---- Folds --------------------------------------------------------------------------------------

namespace {

Ref element(Ref irec, Ref ix, Ref arr, int64_t k) {
  // The element is suspended, so a fold that never uses it never reads the array.
  return rts::suspend_apply(unsafeAt(irec), ix, arr, KT::box_int(k));
}

Ref foldr_from(Ref irec, Ref ix, Ref f, Ref z, Ref arr, int64_t k, int64_t n) {
  // Past the end the fold gives the evaluated z; for n = 2 the result is f e0 (suspended f e1 z).
  if (k >= n) return rts::eval(z);
  Ref rest = rts::thunk<foldr_from>(irec, ix, f, z, arr, k + 1, n);
  return rts::apply(f, element(irec, ix, arr, k), rest);
}

Ref foldl_to(Ref irec, Ref ix, Ref f, Ref z, Ref arr, int64_t k) {
  if (k < 0) return rts::eval(z);
  // The fold runs from the last offset down, with the earlier part suspended: for n = 2 it gives f
  // (suspended f z e0) e1.
  Ref before = rts::thunk<foldl_to>(irec, ix, f, z, arr, k - 1);
  return rts::apply(f, before, element(irec, ix, arr, k));
}

// The monadic folds: run f, then continue with the evaluated accumulator it gave.
Ref foldlM_from(Ref irec, Ref ix, Ref monad, Ref f, Ref arr, int64_t k, int64_t n, Ref a);
// Declared ahead because each fold and its continuation call one another.
Ref foldrM_from(Ref irec, Ref ix, Ref monad, Ref f, Ref arr, int64_t k, Ref a);

Ref foldlM_next(Ref irec, Ref ix, Ref monad, Ref f, Ref arr, int64_t k, int64_t n, Ref a) {
  // The continuation gets the monad's result and evaluates it before the next step, which keeps
  // the primed folds strict in their accumulator.
  return foldlM_from(irec, ix, monad, f, arr, k, n, rts::eval(a));
}
Ref foldrM_next(Ref irec, Ref ix, Ref monad, Ref f, Ref arr, int64_t k, Ref a) {
  return foldrM_from(irec, ix, monad, f, arr, k, rts::eval(a));
}

Ref foldlM_from(Ref irec, Ref ix, Ref monad, Ref f, Ref arr, int64_t k, int64_t n, Ref a) {
  // At the end the accumulator is returned through pure of the Monad's Applicative superclass.
  if (k >= n) return rts::apply(KB::pure(KB::S_p1Monad(monad)), a);
  Ref step = rts::apply(f, a, element(irec, ix, arr, k));
  Ref next = rts::closure<foldlM_next>(irec, ix, monad, f, arr, k + 1, n);
  // step is bound to a closure for offset k + 1, so the next element is only reached when the
  // monad runs the continuation.
  return rts::apply(KB::op_gt_gt_eq(monad), step, next);
}

Ref foldrM_from(Ref irec, Ref ix, Ref monad, Ref f, Ref arr, int64_t k, Ref a) {
  // This walks from n - 1 down to offset 0, and ends there with pure of the accumulator.
  if (k < 0) return rts::apply(KB::pure(KB::S_p1Monad(monad)), a);
  Ref step = rts::apply(f, element(irec, ix, arr, k), a);
  Ref next = rts::closure<foldrM_next>(irec, ix, monad, f, arr, k - 1);
  return rts::apply(KB::op_gt_gt_eq(monad), step, next);
}

Ref traverse_from(Ref irec, Ref ix, Ref applicative, Ref done, Ref f, Ref arr, int64_t k,
                  int64_t n) {
  if (k >= n) return rts::eval(done);
  Ref rest = rts::thunk<traverse_from>(irec, ix, applicative, done, f, arr, k + 1, n);
  // Each effect is sequenced with *> and the rest is suspended, so the traversal ends on the
  // shared done, pure ().
  return rts::apply(KB::op_star_gt(applicative), rts::suspend_apply(f, element(irec, ix, arr, k)),
                    rest);
}

}  // namespace

Ref foldrArray(Ref irec, Ref ix, Ref f, Ref z, Ref arr) {
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  return foldr_from(irec, ix, f, z, arr, 0, n);
}

Ref foldlArray(Ref irec, Ref ix, Ref f, Ref z, Ref arr) {
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  // The left fold starts from the last offset, n - 1; for n = 0 that is -1, which gives the
  // evaluated z.
  return foldl_to(irec, ix, f, z, arr, n - 1);
}

Ref foldlArray_p(Ref irec, Ref ix, Ref f, Ref z, Ref arr) {
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  Ref a = rts::eval(z);
  // The loop evaluates each accumulator before the next step, so no chain of suspensions builds
  // up.
  for (int64_t k = 0; k < n; k++) a = rts::eval(rts::apply(f, a, element(irec, ix, arr, k)));
  return a;
}

Ref foldrArray_p(Ref irec, Ref ix, Ref f, Ref z, Ref arr) {
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  Ref a = rts::eval(z);
  // Same strict loop, from offset n - 1 down to 0.
  for (int64_t k = n - 1; k >= 0; k--) a = rts::eval(rts::apply(f, element(irec, ix, arr, k), a));
  return a;
}

Ref foldlArrayM_p(Ref irec, Ref ix, Ref monad, Ref f, Ref z, Ref arr) {
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  return foldlM_from(irec, ix, monad, f, arr, 0, n, rts::eval(z));
}

Ref foldrArrayM_p(Ref irec, Ref ix, Ref monad, Ref f, Ref z, Ref arr) {
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  return foldrM_from(irec, ix, monad, f, arr, n - 1, rts::eval(z));
}

Ref traverseArray_(Ref irec, Ref ix, Ref applicative, Ref f, Ref arr) {
  // Built once and shared as the end of the whole *> chain.
  Ref done = rts::suspend_apply(KB::pure(applicative), Kiv::Tuple::Unit);
  int64_t n = unbox_int(rts::apply(numElements(irec), ix, arr));
  return traverse_from(irec, ix, applicative, done, f, arr, 0, n);
}

Ref forArray_(Ref irec, Ref ix, Ref applicative, Ref arr, Ref f) {
  // Only the argument order differs from traverseArray_.
  return traverseArray_(irec, ix, applicative, f, arr);
}

constinit const Ref foldrArray_closure = RTS_FUN(foldrArray);
constinit const Ref foldlArray_closure = RTS_FUN(foldlArray);
constinit const Ref foldrArray_p_closure = RTS_FUN(foldrArray_p);
constinit const Ref foldlArray_p_closure = RTS_FUN(foldlArray_p);
constinit const Ref foldrArrayM_p_closure = RTS_FUN(foldrArrayM_p);
constinit const Ref foldlArrayM_p_closure = RTS_FUN(foldlArrayM_p);
constinit const Ref traverseArray__closure = RTS_FUN(traverseArray_);
constinit const Ref forArray__closure = RTS_FUN(forArray_);

// ---- Copy-and-update in ST ----------------------------------------------------------------------

static Ref unsafeReplaceST_(Ref irec, Ref ix, Ref arr, Ref ies, World w) {
  rts::Handover list(ies);
  // The array is thawed into a fresh STArray through the STArray record, so the source array is
  // left unchanged.
  Ref marr = run_op(thaw(ix, irec, MArray_STArray_ST, arr));
  // Offsets are written unchecked and in list order, so a later pair for one offset overwrites an
  // earlier one.
  each_offset(list, [&](Ref off, Ref e) { Arr::unsafeWriteSTArray(marr, off, e, w); });
  return marr;
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeReplaceST, (Ref, Ref, Ref, Ref, World), unsafeReplaceST_)

static Ref unsafeAccumST_(Ref irec, Ref ix, Ref f, Ref arr, Ref ies, World w) {
  rts::Handover list(ies);
  Ref marr = run_op(thaw(ix, irec, MArray_STArray_ST, arr));
  each_offset(list, [&](Ref off, Ref x) {
    Ref old = Arr::unsafeReadSTArray(marr, off, w);
    // The old value is read first, and the suspended f old x is written in its place.
    Arr::unsafeWriteSTArray(marr, off, rts::suspend_apply(f, old, x), w);
  });
  return marr;
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeAccumST, (Ref, Ref, Ref, Ref, Ref, World), unsafeAccumST_)

constinit const Ref unsafeReplaceST_closure = RTS_FUN(unsafeReplaceST);
constinit const Ref unsafeAccumST_closure = RTS_FUN(unsafeAccumST);

}  // namespace Data::Array::Base
