// Mutable variables: allocation, the dirty report, and the atomic modifications.
#include "rts/mutvar.hpp"

#include "rts/eval.hpp"
#include "rts/fun.hpp"
#include "rts/gc.hpp"

namespace rts {

constinit const KindInfoTable mut_var_clean_table = {{1, 0, MUT_VAR_CLEAN, 0}, {nullptr}};
constinit const KindInfoTable mut_var_dirty_table = {{1, 0, MUT_VAR_DIRTY, 0}, {nullptr}};

namespace {

std::atomic<uint64_t> reports{0};

// Installs `next` in place of `seen` and reports a clean header; when the value is another one,
// leaves it and gives false with `seen` set to it.
bool replace(MutVar* m, Word& seen, Ref next) {
  if (!__atomic_compare_exchange_n(&m->value, &seen, next.bits, false, __ATOMIC_SEQ_CST,
                                   __ATOMIC_SEQ_CST))
    return false;

  if (m->info.load(std::memory_order_relaxed) == &mut_var_clean_table.info)
    dirty_mut_var(ctx(), m, Ref{seen});
  return true;
}

}  // namespace

void dirty_mut_var(Context*, MutVar* v, Ref) {
  v->info.store(&mut_var_dirty_table.info, std::memory_order_relaxed);
  reports.fetch_add(1, std::memory_order_relaxed);
}

uint64_t dirty_mut_var_reports() { return reports.load(std::memory_order_relaxed); }

Ref new_mut_var(Ref init) {
  Obj* o = alloc(kHeaderWords + 1);
  payload(o)[0] = init.bits;
  o->info.store(&mut_var_clean_table.info, std::memory_order_release);
  return Ref::make(o, 0);
}

std::tuple<Ref, Ref> atomic_modify_mut_var2(Ref v, Ref f) {
  MutVar* m = mut_var(v);
  for (;;) {
    Word x = __atomic_load_n(&m->value, __ATOMIC_ACQUIRE);
    Ref z = suspend_apply(f, Ref{x});
    if (replace(m, x, selector(0, z))) return {Ref{x}, z};
  }
}

std::tuple<Ref, Ref> atomic_modify_mut_var_(Ref v, Ref f) {
  MutVar* m = mut_var(v);
  for (;;) {
    Word x = __atomic_load_n(&m->value, __ATOMIC_ACQUIRE);
    Ref y = suspend_apply(f, Ref{x});
    if (replace(m, x, y)) return {Ref{x}, y};
  }
}

std::tuple<int64_t, Ref> cas_mut_var(Ref v, Ref expected, Ref desired) {
  Word seen = expected.bits;
  if (replace(mut_var(v), seen, desired)) return {0, desired};
  return {1, Ref{seen}};
}

}  // namespace rts
