// Transactional memory: transactional variables, transaction records, commit, retry and nesting.
#include <algorithm>
#include <mutex>

#include "rts/frames.hpp"
#include "rts/fun.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"
#include "rts/thread.hpp"
#include "rts/unpack.hpp"

namespace rts {

/*
 * Note [Transactions]
 * ~~~~~~~~~~~~~~~~~~~
 * A transactional variable is [info: TVAR][value][waiters].  A transaction runs against a record of
 * its own (Trec) of entries (variable, value expected, value now): the first access reads the
 * variable and expects that value; writes change only the entry.  Commit takes the one commit lock,
 * checks that every variable still holds the value expected (identity of references), stores the
 * new values and wakes the threads waiting on the variables written; if a check fails the
 * transaction runs again.  Reads take no lock, so a transaction may see variables of two different
 * commits; it cannot commit such a view, and an exception it raises from one is checked first and
 * turned into a rerun when the record no longer holds.
 *
 * retry# checks the record, queues the thread on every variable read and sleeps (interruptibly)
 * until a commit writes one of them, then reruns.  catchRetry# and catchSTM# run their first branch
 * in a nested record: on success its entries move into the enclosing record; on retry or exception
 * its writes are dropped but its reads move up, so the enclosing record still checks and waits on
 * them.
 *
 * Frames lie on the language stack while their parts run, so a snapshot shows them (layouts in
 * rts/frames.hpp): ATOMICALLY [the transaction][its result once it has one], CATCH_RETRY [which
 * branch runs, a raw word][the first branch][the alternative], CATCH_STM [the branch][the handler].
 */

namespace {

struct PlainInfoTable {
  StdInfo std;
  Info info;
};
constinit const PlainInfoTable tvar_table = {{2, 0, TVAR, 0}, {nullptr}};
// A waiter on a variable: [info][next][thread object].
constinit const PlainInfoTable stm_waiter_table = {{2, 0, MUT_PRIM, 0}, {nullptr}};

constinit const FrameInfoTable atomically_frame_table = {
    frame_bitmap(2), ATOMICALLY_FRAME, 0, {nullptr}};
constinit const FrameInfoTable catch_retry_frame_table = {
    frame_bitmap(3, 0b001), CATCH_RETRY_FRAME, 0, {nullptr}};
constinit const FrameInfoTable catch_stm_frame_table = {
    frame_bitmap(2), CATCH_STM_FRAME, 0, {nullptr}};

std::mutex& commit_lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::atomic_ref<Word> tvar_value(Obj* tv) { return std::atomic_ref<Word>(payload(tv)[0]); }
Word& tvar_waiters(Obj* tv) { return payload(tv)[1]; }

// Thrown by retry# up to the nearest catchRetry# or atomically#.
struct Retry {};
// Thrown when the transaction has seen an inconsistent view and must run again.
struct Rerun {};

/*
 * A transaction record.  Entries are triples of references (variable, expected, now); the first few
 * live inside the record, on the native stack, the rest in a vector the collector scans.
 */
class Trec {
 public:
  explicit Trec(Trec* parent) : parent_(parent) {}
  Trec(const Trec&) = delete;
  Trec& operator=(const Trec&) = delete;

  Trec* parent() const { return parent_; }
  size_t size() const { return n_; }
  Ref* entry(size_t i) { return i < kInline ? &inline_[3 * i] : &more_[3 * (i - kInline)]; }

  Ref* find(Obj* tv) {
    for (size_t i = 0; i < n_; i++)
      if (entry(i)[0].obj() == tv) return entry(i);
    return nullptr;
  }

  Ref* add(Ref tv, Ref expected, Ref now) {
    if (n_ >= kInline) more_.insert(more_.end(), {tv, expected, now});
    Ref* e = entry(n_++);
    if (n_ <= kInline) e[0] = tv, e[1] = expected, e[2] = now;
    return e;
  }

  // The entry of tv, made from an enclosing record's or from the variable itself.
  Ref* access(Ref tv) {
    if (Ref* e = find(tv.obj())) return e;
    for (Trec* p = parent_; p != nullptr; p = p->parent_)
      if (Ref* e = p->find(tv.obj())) return add(tv, e[1], e[2]);
    Ref v{tvar_value(tv.obj()).load(std::memory_order_acquire)};
    return add(tv, v, v);
  }

  // Moves the entries into the parent: all of them (success), or only as reads (the branch failed).
  void merge_into_parent(bool keep_writes) {
    for (size_t i = 0; i < n_; i++) {
      Ref* e = entry(i);
      if (Ref* p = parent_->find(e[0].obj())) {
        if (keep_writes) p[2] = e[2];
      } else {
        parent_->add(e[0], e[1], keep_writes ? e[2] : e[1]);
      }
    }
  }

  // Whether every variable still holds what the record expects; under the commit lock or not.
  bool valid() {
    for (size_t i = 0; i < n_; i++) {
      Ref* e = entry(i);
      if (tvar_value(e[0].obj()).load(std::memory_order_acquire) != e[1].bits) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kInline = 8;
  Trec* parent_;
  size_t n_ = 0;
  Ref inline_[3 * kInline];
  RefVector more_;
};

Trec* current_trec() { return static_cast<Trec*>(self_control()->trec); }

// Makes `t` the running record and restores the enclosing one on leaving; unless commit() was
// called, a nested record's reads move into the enclosing one.
class TrecScope {
 public:
  explicit TrecScope(Trec* t) : control_(self_control()), t_(t) { control_->trec = t; }
  TrecScope(const TrecScope&) = delete;
  TrecScope& operator=(const TrecScope&) = delete;
  ~TrecScope() {
    if (!done_ && t_->parent()) t_->merge_into_parent(false);
    control_->trec = t_->parent();
  }
  void commit() {
    if (t_->parent()) t_->merge_into_parent(true);
    done_ = true;
  }

 private:
  ThreadControl* control_;
  Trec* t_;
  bool done_ = false;
};

void wake_waiters(Obj* tv) {
  for (Word w = std::exchange(tvar_waiters(tv), 0); w != 0;) {
    auto* node = reinterpret_cast<Obj*>(w);
    ThreadControl* t = thread_control(reinterpret_cast<ThreadObj*>(field(node, 1).obj()));
    t->stm_woken.store(true, std::memory_order_release);
    unpark(t);
    w = field(node, 0).bits;
  }
}

// Commits the outermost record; false if it no longer holds.
bool commit(Trec& t) {
  std::lock_guard<std::mutex> lock(commit_lock());
  if (!t.valid()) return false;
  for (size_t i = 0; i < t.size(); i++) {
    Ref* e = t.entry(i);
    if (e[1] == e[2]) continue;
    tvar_value(e[0].obj()).store(e[2].bits, std::memory_order_release);
    wake_waiters(e[0].obj());
  }
  return true;
}

void remove_waiter(Obj* tv, ThreadObj* self) {
  Word* link = &tvar_waiters(tv);
  while (*link != 0) {
    auto* node = reinterpret_cast<Obj*>(*link);
    if (field(node, 1).obj() == reinterpret_cast<Obj*>(self)) {
      *link = field(node, 0).bits;
    } else {
      link = &payload(node)[0];
    }
  }
}

// retry#: sleeps until a variable the record read is written (or at once if one already was).
void wait_for_change(Trec& t) {
  Context* c = ctx();
  ThreadControl* self = thread_control(c->tso);
  {
    std::lock_guard<std::mutex> lock(commit_lock());
    if (!t.valid()) return;
    self->stm_woken.store(false, std::memory_order_relaxed);
    for (size_t i = 0; i < t.size(); i++) {
      Obj* tv = t.entry(i)[0].obj();
      Obj* node = alloc(kHeaderWords + 2);
      init_field(node, 0, Ref{tvar_waiters(tv)});
      init_field(node, 1, Ref::make(c->tso, 0));
      node->info.store(&stm_waiter_table.info, std::memory_order_relaxed);
      tvar_waiters(tv) = reinterpret_cast<Word>(node);
    }
  }
  bool woken;
  {
    BlockedScope blocked(BlockedOnSTM, Ref{0}, wake_parked, self);
    woken = park(self, blocked, [&] { return self->stm_woken.load(std::memory_order_acquire); });
  }
  {
    std::lock_guard<std::mutex> lock(commit_lock());
    for (size_t i = 0; i < t.size(); i++) remove_waiter(t.entry(i)[0].obj(), c->tso);
  }
  if (!woken) interruption_point();
}

void raise_outside(const char* what) { raise_unavailable(what); }

}  // namespace

}  // namespace rts

namespace rts::prim {

Ref atomically_h(Ref stm, World) {
  if (current_trec() != nullptr) raise_outside("atomically was nested inside a transaction");
  WideFrame<2> frame(ctx(), &atomically_frame_table.info, {stm.bits, no_object.bits});
  for (;;) {
    Trec t(nullptr);
    frame.payload(1) = no_object.bits;
    try {
      Ref r;
      {
        TrecScope scope(&t);
        r = run_io(stm);
        scope.commit();
      }
      frame.payload(1) = r.bits;
      if (commit(t)) return r;
    } catch (const Retry&) {
      wait_for_change(t);
    } catch (const Rerun&) {
    } catch (const AsyncException&) {
      throw;
    } catch (const LangException&) {
      if (t.valid()) throw;  // a consistent view raised it: its writes are dropped
    }
  }
}

Ref retry_h(World) {
  if (current_trec() == nullptr) raise_outside("retry# outside a transaction");
  throw Retry{};
}

Ref catchRetry_h(Ref first, Ref alternative, World) {
  Trec* enclosing = current_trec();
  if (enclosing == nullptr) raise_outside("catchRetry# outside a transaction");
  WideFrame<3> frame(ctx(), &catch_retry_frame_table.info, {0, first.bits, alternative.bits});
  try {
    Trec t(enclosing);
    TrecScope scope(&t);
    Ref r = run_io(first);
    scope.commit();
    return r;
  } catch (const Retry&) {
  }
  frame.payload(0) = 1;
  Trec t(enclosing);
  TrecScope scope(&t);
  Ref r = run_io(alternative);
  scope.commit();
  return r;
}

Ref catchSTM_h(Ref stm, Ref handler, World) {
  Trec* enclosing = current_trec();
  if (enclosing == nullptr) raise_outside("catchSTM# outside a transaction");
  Ref exception;
  {
    WideFrame<2> frame(ctx(), &catch_stm_frame_table.info, {stm.bits, handler.bits});
    try {
      Trec t(enclosing);
      TrecScope scope(&t);
      Ref r = run_io(stm);
      scope.commit();
      return r;
    } catch (const AsyncException&) {
      throw;
    } catch (const LangException& e) {
      exception = e.value();
    }
  }
  // The branch's writes are gone; its reads moved up.  Handle only what a consistent view raised.
  for (Trec* t = enclosing; t != nullptr; t = t->parent())
    if (!t->valid()) throw Rerun{};
  return apply<Ref>(handler, exception, World{});
}

Ref newTVar_h(Ref value, World) {
  Obj* o = alloc(kHeaderWords + 2);
  init_field(o, 0, value);
  init_field(o, 1, Ref{0});
  o->info.store(&tvar_table.info, std::memory_order_release);
  return Ref::make(o, 0);
}

Ref readTVar_h(Ref tvar, World w) {
  Trec* t = current_trec();
  if (t == nullptr) return readTVarIO_h(tvar, w);
  return t->access(tvar)[2];
}

Ref readTVarIO_h(Ref tvar, World) {
  return Ref{tvar_value(tvar.obj()).load(std::memory_order_acquire)};
}

void writeTVar_h(Ref tvar, Ref value, World) {
  Trec* t = current_trec();
  if (t == nullptr) raise_outside("writeTVar# outside a transaction");
  t->access(tvar)[2] = value;
}

}  // namespace rts::prim
