// Cost centres and cost-centre stacks: the records of the profiling build, and the current stack.
#pragma once

#include <atomic>
#include <cstdint>

#include "rts/context.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * Note [Cost centres]
 * ~~~~~~~~~~~~~~~~~~~
 * The profiling build (Note [Profiling layout] in rts/object.hpp) charges allocation to cost
 * centres.  The accounting is coarse: each shared library (and each program) has one cost centre,
 * named after it, which it registers when it is loaded; the run-time layer has MAIN.  A thread's
 * current cost-centre stack lives in its Context (ccs) and in its thread object (cccs, byte 152),
 * starting at MAIN's stack:
 *
 *   - a function value of a library, when called, pushes the library's cost centre onto the
 *     current stack for the length of the call (CostCentreScope), unless it is on top already;
 *   - a thunk runs under the stack that was current when it was made (its header's first
 *     profiling word);
 *   - every object allocated records the current stack and the user era in its header, and adds
 *     its size to the stack's allocation counter.
 *
 * Pushing cost centre C onto stack S gives S's child for C, found through S's index table, made and
 * entered there on first use; when C is already on S's path, the entry leads back to the stack
 * that has C on top and is marked a back edge, so the stacks stay finite and a recursion folds.
 * Records are never freed: objects and other records refer to them for the life of the process.
 * They are read without a lock; a new index-table entry is published with release order, and made
 * under one process-wide lock.  Counters are plain per-stack numbers, updated without atomic
 * read-modify-write: a count that two threads raise at once may lose one of the two.
 *
 * The records are laid out as the heap inspector's profiling readers read them; the static_asserts
 * pin every offset.  The plain build has the types but never makes a record: there `ccs` is null,
 * and nothing is pushed or stamped.
 */
struct CostCentre {
  int64_t ccID;         //  0
  const char* label;    //  8
  const char* module;   // 16
  const char* srcloc;   // 24  null when there is none
  uint64_t mem_alloc;   // 32  bytes allocated under stacks with this cost centre on top
  uint64_t time_ticks;  // 40
  int32_t is_caf;       // 48
  uint32_t pad_;        // 52
  CostCentre* link;     // 56  the cost centre registered before this one; null at the end
};
static_assert(sizeof(CostCentre) == 64 && offsetof(CostCentre, label) == 8);
static_assert(offsetof(CostCentre, srcloc) == 24 && offsetof(CostCentre, mem_alloc) == 32);
static_assert(offsetof(CostCentre, is_caf) == 48 && offsetof(CostCentre, link) == 56);

struct CostCentreStack;

struct IndexTable {
  CostCentre* cc;        //  0
  CostCentreStack* ccs;  //  8  the stack that pushing cc leads to
  IndexTable* next;      // 16
  int32_t back_edge;     // 24  non-zero: ccs lies on the path back to the root
  uint32_t pad_;         // 28
};
static_assert(sizeof(IndexTable) == 32 && offsetof(IndexTable, next) == 16);
static_assert(offsetof(IndexTable, back_edge) == 24);

struct CostCentreStack {
  int64_t ccsID;               //  0
  CostCentre* cc;              //  8
  CostCentreStack* prevStack;  // 16
  IndexTable* indexTable;      // 24
  CostCentreStack* root;       // 32
  uint64_t depth;              // 40
  uint64_t scc_count;          // 48  times it was entered
  uint64_t selected;           // 56
  uint64_t time_ticks;         // 64
  uint64_t mem_alloc;          // 72  bytes allocated under it
  uint64_t inherited_alloc;    // 80
  uint64_t inherited_ticks;    // 88
};
static_assert(sizeof(CostCentreStack) == 96 && offsetof(CostCentreStack, root) == 32);
static_assert(offsetof(CostCentreStack, depth) == 40 && offsetof(CostCentreStack, mem_alloc) == 72);
static_assert(offsetof(CostCentreStack, inherited_ticks) == 88);

#ifdef KIV_PROFILING
inline constexpr bool kProfiling = true;
#else
inline constexpr bool kProfiling = false;
#endif

/// The root stack, MAIN, where every thread starts (profiling build); null in the plain build.
CostCentreStack* main_ccs();
/// The most recently registered cost centre; the others follow through `link`.
CostCentre* registered_cost_centres();
/// Gives `cc` its number and adds it to the registered cost centres, once.
void register_cost_centre(CostCentre* cc);
/// The stack that pushing `cc` onto `ccs` leads to, entered (its count raised).
CostCentreStack* push_cost_centre(CostCentreStack* ccs, CostCentre* cc);

/// Makes `s` the calling thread's current stack (its context and its thread object).
inline void set_current_ccs(Context* c, CostCentreStack* s) {
  c->ccs = s;
#ifdef KIV_PROFILING
  c->tso->cccs = s;
#endif
}

#ifdef KIV_PROFILING
// The user era (rts/era.hpp), which every object allocated records.
extern std::atomic<uint64_t> user_era;

/// Records the current stack and era in a fresh object's header and charges its bytes.
inline Obj* prof_stamp(Obj* o, Context* c, size_t bytes) {
  CostCentreStack* s = c->ccs;
  o->prof_ccs = reinterpret_cast<Word>(s);
  o->prof_era = user_era.load(std::memory_order_relaxed);
  if (s != nullptr) s->mem_alloc += bytes;
  return o;
}

/// The stack recorded in an object's header.
inline CostCentreStack* ccs_of(const Obj* o) {
  return reinterpret_cast<CostCentreStack*>(o->prof_ccs);
}

// The cost centre of the library or program this code belongs to (Note [Cost centres]): one per
// shared object, since it is hidden.  KIV_COST_CENTRE names it (CMake sets it per target).
#ifndef KIV_COST_CENTRE
#define KIV_COST_CENTRE "main"
#endif
RTS_INTERNAL inline constinit CostCentre this_library_cc{
    0, KIV_COST_CENTRE, KIV_COST_CENTRE, nullptr, 0, 0, 0, 0, nullptr};
// Registered when the library is loaded: the profiling build's only start-up code.
struct RTS_INTERNAL CostCentreRegistration {
  explicit CostCentreRegistration(CostCentre* cc) { register_cost_centre(cc); }
};
RTS_INTERNAL inline CostCentreRegistration this_library_registration{&this_library_cc};

/// Pushes `cc` for the life of the scope and restores the stack before on every way out.
class CostCentreScope {
 public:
  explicit CostCentreScope(CostCentre* cc) : c_(ctx()), saved_(c_->ccs) {
    if (__builtin_expect(saved_ == nullptr || saved_->cc != cc, 0))
      set_current_ccs(c_, push_cost_centre(saved_, cc));
  }
  /// Runs under the stack `s` (a thunk's), or under the current one when s is null.
  explicit CostCentreScope(CostCentreStack* s) : c_(ctx()), saved_(c_->ccs) {
    if (s != nullptr && s != saved_) set_current_ccs(c_, s);
  }
  CostCentreScope(const CostCentreScope&) = delete;
  CostCentreScope& operator=(const CostCentreScope&) = delete;
  ~CostCentreScope() {
    if (c_->ccs != saved_) set_current_ccs(c_, saved_);
  }

 private:
  Context* c_;
  CostCentreStack* saved_;
};
#define RTS_LIBRARY_COST_CENTRE() \
  ::rts::CostCentreScope rts_cost_centre_scope_(&::rts::this_library_cc)
#else
inline Obj* prof_stamp(Obj* o, Context*, size_t) { return o; }
inline CostCentreStack* ccs_of(const Obj*) { return nullptr; }
#define RTS_LIBRARY_COST_CENTRE() ((void)0)
#endif

}  // namespace rts
