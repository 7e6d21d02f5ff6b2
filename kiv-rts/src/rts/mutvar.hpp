// Mutable variables: one reference that can be replaced, with the clean/dirty protocol.
#pragma once

#include <cstdint>
#include <tuple>

#include "rts/array.hpp"
#include "rts/context.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * A mutable variable is [info][value]:
 *
 *   word 0   info: MUT_VAR_CLEAN or MUT_VAR_DIRTY     (pointer count 1, non-pointer count 0)
 *   word 1   the current value, a reference stored as it was given (never evaluated)
 *
 * Note [Dirty variables]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * A variable is made CLEAN.  Whoever replaces its value stores first and then looks at the header:
 * if it is still CLEAN, it reports the variable with dirty_mut_var(context, variable, old value),
 * which turns the header DIRTY.  A variable that is DIRTY already costs no call.  Two threads that
 * store into a clean variable at once may both report it; the report is idempotent.  Our collector
 * scans every reachable object anyway and never cleans a variable again (Note [Write barrier] in
 * rts/array.hpp), so a variable is reported by its first store only (or by each of several first
 * stores that race).
 */
extern const KindInfoTable mut_var_clean_table, mut_var_dirty_table;

struct MutVar {
  RTS_HEADER;
  Word value;
};
#ifndef KIV_PROFILING
static_assert(offsetof(MutVar, value) == 8 && sizeof(MutVar) == 16);
#else
static_assert(offsetof(MutVar, value) == 24 && sizeof(MutVar) == 32);
#endif

inline MutVar* mut_var(Ref v) { return reinterpret_cast<MutVar*>(v.obj()); }

// The report of a store into a clean variable: the header becomes DIRTY.
void dirty_mut_var(Context* c, MutVar* v, Ref old);
// How many reports dirty_mut_var has received (for tests and diagnostics).
uint64_t dirty_mut_var_reports();

/// A fresh CLEAN variable holding `init`, unevaluated.
Ref new_mut_var(Ref init);

/// The value now, as stored.
inline Ref read_mut_var(Ref v) {
  return Ref{__atomic_load_n(&mut_var(v)->value, __ATOMIC_ACQUIRE)};
}

/// Stores x (a load of the old value, then a plain store), then reports a clean header.
inline void write_mut_var(Ref v, Ref x) {
  MutVar* m = mut_var(v);
  Ref old{__atomic_load_n(&m->value, __ATOMIC_RELAXED)};
  __atomic_store_n(&m->value, x.bits, __ATOMIC_RELEASE);
  if (m->info.load(std::memory_order_relaxed) == &mut_var_clean_table.info)
    dirty_mut_var(ctx(), m, old);
}

/// Exchanges the value for x in one atomic step and gives the old value.
inline Ref swap_mut_var(Ref v, Ref x) {
  MutVar* m = mut_var(v);
  Ref old{__atomic_exchange_n(&m->value, x.bits, __ATOMIC_SEQ_CST)};
  if (m->info.load(std::memory_order_relaxed) == &mut_var_clean_table.info)
    dirty_mut_var(ctx(), m, old);
  return old;
}

/// Replaces the value x by a suspended `field 0 of (f x)` in one atomic step; gives x and the
/// suspended `f x`.  Nothing is evaluated.
std::tuple<Ref, Ref> atomic_modify_mut_var2(Ref v, Ref f);
/// Replaces the value x by a suspended `f x` in one atomic step; gives x and the new value.
std::tuple<Ref, Ref> atomic_modify_mut_var_(Ref v, Ref f);
/// Stores desired when the value is expected (the same reference): then (0, desired), else
/// (1, the value found).
std::tuple<int64_t, Ref> cas_mut_var(Ref v, Ref expected, Ref desired);

}  // namespace rts
