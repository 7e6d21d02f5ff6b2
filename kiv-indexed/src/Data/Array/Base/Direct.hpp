// What the direct entries of the array records share (Note [Direct entries] in Base.hpp): the
// bounds of an evaluated array read from its fields, the index check of safeIndex on them, and
// the walk of a list handed over.
#pragma once

#include <cstdint>

#include "Data/Array/Base.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base::direct {

using rts::Ref;

/// The offset of index i within (lower, upper) through the Ix record: its raw entry when it has
/// one (no call in between), else its index field on a pair of the two.
inline int64_t index_within(Ref ix, Ref lower, Ref upper, Ref i) {
  if (const Kiv::Internal::Ix::IxEntries* raw = Kiv::Internal::Ix::entries(ix))
    return Kiv::Internal::Ix::raw_index(raw, lower, upper, i);
  return Kiv::Internal::Ix::index_of(ix, lower, upper, i);
}

/*
 * The offset of an index in an array of bounds (lower, upper) and count n, checked as safeIndex
 * checks it: index of the bounds and i (the index type's own error outside them), then n, then
 * the comparison, raising the index error.  An Ix record with raw entries takes the bounds'
 * components as they are; any other gets a pair, made once and only when first needed (or the
 * caller's own pair).  The count is given, or it is the bounds' safeRangeSize, computed when the
 * first offset is, as the suspended count of the general way would be.
 */
class Offsets {
 public:
  Offsets(Ref ix, Ref lower, Ref upper, Ref pair = Ref{0})
      : ix_(ix), pair_(pair), lower_(lower), upper_(upper), raw_(Kiv::Internal::Ix::entries(ix)) {}

  void set_count(int64_t n) {
    n_ = n;
    counted_ = true;
  }

  int64_t offset(Ref i) {
    int64_t k = raw_ ? Kiv::Internal::Ix::raw_index(raw_, lower_, upper_, i)
                     : Kiv::Internal::Ix::index_of(ix_, bounds_pair(), i);
    if (!counted_) set_count(safe_range_size(ix_, bounds_pair()));
    if (k < 0 || k >= n_) raise_index_error(k, n_);
    return k;
  }

 private:
  Ref bounds_pair() {
    if (pair_.bits == 0) pair_ = Kiv::Tuple::Tuple2(lower_, upper_);
    return pair_;
  }

  Ref ix_, pair_, lower_, upper_;
  const Kiv::Internal::Ix::IxEntries* raw_;
  int64_t n_ = 0;
  bool counted_ = false;
};

/// The fields of an evaluated array as a record's entries name them.
struct Fields {
  Ref lower, upper;
  int64_t count;
};
template <class Entries>
inline Fields fields(const Entries* e, Ref evaluated) {
  const rts::Obj* o = evaluated.obj();
  return {rts::field(o, e->lower_slot), rts::field(o, e->upper_slot),
          int64_t(rts::raw_field(o, e->count_slot))};
}

inline bool is_cons(Ref cell) { return cell.tag() == Kiv::Types::op_colon_con; }

/// The list taken from `list`, cell by cell: `step(head)` for each, in order, until the list
/// ends.  The cell is the walk's only reference to the list; the next cell is evaluated only after
/// step has returned.
template <class Step>
inline void walk(rts::Handover& list, Step&& step) {
  Ref cell = rts::eval(list.take());
  for (uint64_t walked = 1; is_cons(cell); walked++) {
    rts::scrub_while_walking(walked);
    Ref next = Kiv::Types::op_colon_field<1>(cell);
    step(Kiv::Types::op_colon_field<0>(cell));
    cell = rts::eval(next);
  }
}

/// The same while `step(head)` returns true: a false stops the walk before the next cell.
template <class Step>
inline void walk_until(rts::Handover& list, Step&& step) {
  Ref cell = rts::eval(list.take());
  for (uint64_t walked = 1; is_cons(cell); walked++) {
    rts::scrub_while_walking(walked);
    Ref next = Kiv::Types::op_colon_field<1>(cell);
    if (!step(Kiv::Types::op_colon_field<0>(cell))) return;
    cell = rts::eval(next);
  }
}

/// The first `limit` elements of the list taken from `list`: `store(k, element)` for k = 0, 1, ...;
/// the list is not looked at past its limit-th cell, and not at all for a limit of 0.
template <class Store>
inline void take_elements(rts::Handover& list, int64_t limit, Store&& store) {
  Ref cell = list.take();
  for (int64_t k = 0; k < limit; k++) {
    rts::scrub_while_walking(uint64_t(k));
    cell = rts::eval(cell);
    if (!is_cons(cell)) return;
    store(k, Kiv::Types::op_colon_field<0>(cell));
    cell = Kiv::Types::op_colon_field<1>(cell);
  }
}

/// The pair (index or offset, value) of a list cell's head, evaluated.
struct Pair {
  Ref first, second;
};
inline Pair pair_of(Ref head) {
  const rts::Obj* p = rts::eval(head).obj();
  return {Kiv::Tuple::Tuple2_field<0>(p), Kiv::Tuple::Tuple2_field<1>(p)};
}

}  // namespace Data::Array::Base::direct
