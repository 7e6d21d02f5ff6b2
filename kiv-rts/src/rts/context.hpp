// The per-thread context: the thread object, the language stack and its frames, native stack room.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

#include "rts/object.hpp"

namespace rts {

struct Stack;
struct Context;
struct CostCentreStack;

/*
 * ---- Thread objects -----------------------------------------------------------------------------
 * One per language thread, laid out as the heap inspector reads it.
 */
enum WhatNext : uint16_t {
  ThreadRunning = 1,
  ThreadInterpret = 2,
  ThreadKilled = 3,
  ThreadComplete = 4
};
enum WhyBlocked : uint16_t { NotBlocked = 0, BlockedOnMVar = 1, BlockedOnBlackHole = 2 };

// Thread flag bits; masking lives here too.
constexpr uint32_t kTsoLocked = 0x2;
constexpr uint32_t kTsoBlockEx = 0x4;        // asynchronous exceptions masked
constexpr uint32_t kTsoInterruptible = 0x8;  // ... but delivered at interruptible points

// The offsets are those of the plain layout; the profiling layout (Note [Profiling layout] in
// rts/object.hpp) adds 16 to each and the current cost-centre stack at 152.
struct ThreadObj {
  RTS_HEADER;          //   0
  Ref link;            //   8
  Ref global_link;     //  16
  Stack* stack;        //  24  topmost chunk of the language stack
  uint16_t what_next;  //  32
  uint16_t pad0_;
  uint32_t flags;        //  36
  uint16_t why_blocked;  //  40
  uint16_t pad1_;
  uint32_t pad2_;
  Ref blocked_on;           //  48  what the thread is waiting for
  uint64_t id;              //  56
  uint32_t saved_errno;     //  64
  uint32_t dirty;           //  68
  Context* context;         //  72
  Word reserved;            //  80
  Ref trec;                 //  88
  Ref label;                //  96
  Ref blocked_exceptions;   // 104
  Ref bq;                   // 112
  int64_t alloc_limit;      // 120  the allocation counter, counting down
  uint32_t tot_stack_size;  // 128  words in all chunks
  uint32_t pad3_;
#ifdef KIV_PROFILING
  CostCentreStack* cccs;  // 152  the thread's current cost-centre stack, as its context's ccs
#endif
};
#ifndef KIV_PROFILING
static_assert(offsetof(ThreadObj, stack) == 24 && offsetof(ThreadObj, what_next) == 32);
static_assert(offsetof(ThreadObj, flags) == 36 && offsetof(ThreadObj, why_blocked) == 40);
static_assert(offsetof(ThreadObj, id) == 56 && offsetof(ThreadObj, saved_errno) == 64);
static_assert(offsetof(ThreadObj, dirty) == 68 && offsetof(ThreadObj, trec) == 88);
static_assert(offsetof(ThreadObj, label) == 96 && offsetof(ThreadObj, blocked_exceptions) == 104);
static_assert(offsetof(ThreadObj, bq) == 112 && offsetof(ThreadObj, alloc_limit) == 120);
static_assert(offsetof(ThreadObj, tot_stack_size) == 128);
#else
static_assert(offsetof(ThreadObj, stack) == 40 && offsetof(ThreadObj, what_next) == 48);
static_assert(offsetof(ThreadObj, flags) == 52 && offsetof(ThreadObj, why_blocked) == 56);
static_assert(offsetof(ThreadObj, id) == 72 && offsetof(ThreadObj, saved_errno) == 80);
static_assert(offsetof(ThreadObj, dirty) == 84 && offsetof(ThreadObj, trec) == 104);
static_assert(offsetof(ThreadObj, label) == 112 && offsetof(ThreadObj, blocked_exceptions) == 120);
static_assert(offsetof(ThreadObj, bq) == 128 && offsetof(ThreadObj, alloc_limit) == 136);
static_assert(offsetof(ThreadObj, tot_stack_size) == 144 && offsetof(ThreadObj, cccs) == 152);
#endif
// The references the heap inspector enumerates in a thread object, in this order: link,
// global_link, stack, trec, blocked_exceptions, bq, label.  The other payload words are raw.
constexpr uint32_t kThreadPointers = 7;

/*
 * ---- The language stack -------------------------------------------------------------------------
 * Beside its native stack every thread keeps a language stack of STACK chunks.  Frames lie from `sp`
 * up to the end of the chunk's area; the bottom chunk ends in a STOP frame, every later chunk in an
 * UNDERFLOW frame that names the chunk below.  Frames are pushed and popped by RAII guards in the
 * evaluator and the exception machinery, so a snapshot of the stack shows what is really running:
 *
 *   UPDATE_FRAME  [info][thunk under evaluation]
 *   CATCH_FRAME   [info][handler]
 *   UNDERFLOW     [info][next chunk down]
 *   STOP_FRAME    [info]
 */
struct Stack {
  RTS_HEADER;           //  0  (plain layout offsets; 16 more in the profiling layout)
  uint32_t stack_size;  //  8  words in the area
  uint8_t dirty;        // 12
  uint8_t marking;      // 13
  uint16_t pad_;
  Word* sp;  // 16  topmost frame
  // the area follows, at 24

  Word* area() { return reinterpret_cast<Word*>(this + 1); }
  Word* end() { return area() + stack_size; }
};
#ifndef KIV_PROFILING
static_assert(sizeof(Stack) == 24 && offsetof(Stack, sp) == 16);
#else
static_assert(sizeof(Stack) == 40 && offsetof(Stack, stack_size) == 24 &&
              offsetof(Stack, sp) == 32);
#endif

// The info tables of frames: the small bitmap word, closure type and SRT word, then the info
// pointer.
struct FrameInfoTable {
#ifdef KIV_PROFILING
  Word prof[2];  // the profiling words in front of the record, as every info table's
  constexpr FrameInfoTable(Word b, uint32_t t, uint32_t s, Info i)
      : prof{0, 0}, bitmap(b), type(t), srt(s), info(i) {}
#endif
  Word bitmap;
  uint32_t type;
  uint32_t srt;
  Info info;
};
static_assert(offsetof(FrameInfoTable, info) == sizeof(StdInfo));

extern const FrameInfoTable update_frame_table, catch_frame_table, underflow_frame_table,
    stop_frame_table;
inline const Info* update_frame_info() { return &update_frame_table.info; }
inline const Info* catch_frame_info() { return &catch_frame_table.info; }
inline const Info* underflow_frame_info() { return &underflow_frame_table.info; }
inline const Info* stop_frame_info() { return &stop_frame_table.info; }

/*
 * ---- The context --------------------------------------------------------------------------------
 * Each OS thread that touches the heap has one, made on first use (and registered with the collector).
 * It lives in memory the collector scans but never frees; it is released when the thread ends.
 */
// Objects of up to this many 16-byte granules come from the thread's own free lists (rts/gc.hpp):
// scanned ones, and unscanned ones up to kRawGranules.
constexpr unsigned kCachedGranules = 16;
constexpr unsigned kRawGranules = 4;

// The collector's count of collections, read afresh at every use (Note [Unscanned lists] in
// rts/gc.cpp): it changes while the thread is stopped for a collection.
extern "C" unsigned long GC_gc_no;
inline uint64_t collection_count() {
  return *static_cast<const volatile unsigned long*>(&GC_gc_no);
}

struct Context {
  ThreadObj* tso;
  Stack* stack;           // the topmost chunk, as tso->stack
  Stack* spare;           // one emptied chunk kept for reuse
  int64_t alloc_counter;  // bytes allocated, counting down
  CostCentreStack* ccs;   // current cost-centre stack (rts/prof.hpp; null outside profiling builds)
  uint64_t owner_word;    // the thread object's address, as black holes record their owner
  // Free scanned objects reserved for this thread, by size in granules, linked through their first
  // words and zeroed but for the link.  Note [Allocation] in rts/gc.hpp.
  void* free_scanned[kCachedGranules + 1];
  // Free unscanned objects, the same way, good while the collection count is raw_epoch.
  void* free_raw[kRawGranules + 1];
  uint64_t raw_epoch;
};

/*
 * Note [Thread-local state]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * Everything a thread owns (its thread object, masking state, allocation lists and counter) hangs
 * off its Context, and the Context is found through one thread-local word.  That word and the
 * native stack limit use the initial-exec model: the code of every library reads them at a fixed
 * offset from the thread pointer (%fs), one load after the offset's own, with no call to the
 * dynamic linker's look-up (__tls_get_addr), which the general model of a shared library pays on
 * every access.  The price: the offset is fixed when the library is loaded, from the static TLS
 * area the C library sets aside.  A program that links kiv (the usual case) has it there from the
 * start; one that loads kiv later with dlopen takes the library's whole thread-local block from
 * the C library's small reserve for such libraries, and dlopen fails ("cannot allocate memory in
 * static TLS block") if that reserve is used up.  The block holds the two words, the byte count of
 * the fresh stacks (Note [Native stack budget]) and the thread-exit hook: kThreadLocalBytes, which
 * a test reads back from the loaded library and the README quotes.  The collector stress build
 * adds one more word.
 */
inline constexpr size_t kThreadLocalBytes = 32;
Context* attach_thread();
extern constinit thread_local Context* tls_context __attribute__((tls_model("initial-exec")));

/// The calling thread's context.
inline Context* ctx() {
  Context* c = tls_context;
  return __builtin_expect(c != nullptr, 1) ? c : attach_thread();
}

// A position on the language stack.
struct StackMark {
  Stack* chunk;
  Word* sp;
  bool operator==(const StackMark&) const = default;
};
inline StackMark stack_mark(Context* c) { return {c->stack, c->stack->sp}; }

void grow_stack(Context* c, unsigned words);
void shrink_stack(Context* c);

/// Pushes a two-word frame and returns its address.
inline Word* push_frame(Context* c, const Info* frame_info, Word payload) {
  Stack* s = c->stack;
  Word* sp = s->sp - 2;
  if (__builtin_expect(sp < s->area(), 0)) {
    grow_stack(c, 2);
    s = c->stack;
    sp = s->sp - 2;
  }
  sp[0] = reinterpret_cast<Word>(frame_info);
  sp[1] = payload;
  s->sp = sp;
  return sp;
}

/// Pops the topmost two-word frame.  Its payload is cleared so that the popped frame keeps nothing
/// alive.
inline void pop_frame(Context* c) {
  Stack* s = c->stack;
  Word* sp = s->sp;
  sp[1] = 0;
  sp += 2;
  s->sp = sp;
  if (__builtin_expect(reinterpret_cast<const Info*>(*sp) == underflow_frame_info(), 0))
    shrink_stack(c);
}

/// The topmost frame: its info and its first payload word.
inline const Info* top_frame_info(Context* c) {
  return reinterpret_cast<const Info*>(c->stack->sp[0]);
}
inline Word top_frame_payload(Context* c) { return c->stack->sp[1]; }

// Pushes a frame on construction and pops it on destruction, also while an exception unwinds.
class FrameGuard {
 public:
  FrameGuard(Context* c, const Info* frame_info, Word payload) : c_(c) {
    push_frame(c, frame_info, payload);
  }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
  ~FrameGuard() { pop_frame(c_); }

 private:
  Context* c_;
};

/// A copy of the calling thread's whole language stack, one fresh chunk per chunk, linked by their
/// underflow frames as the original is.  The copy is a snapshot: it does not change afterwards.
Stack* clone_stack(Context* c);

/*
 * ---- Native stack room --------------------------------------------------------------------------
 * Deep evaluation (a long chain of suspended computations, a deeply nested structure) recurses on the
 * native stack.  Code that may recurse deeply checks stack_low() and, when it is, continues on a fresh
 * thread with a large stack that acts for the same language thread; the caller waits for it.
 *
 * Note [Native stack budget]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Code whose recursion depth follows the data checks stack_low() (one load and one compare) and,
 * when it is low, continues on a fresh thread with a large stack that acts for the same language
 * thread while the caller waits: eval_slow, apply, and the recursive C++ readers and walkers of
 * later libraries (with_stack_room).  The fresh stacks a language thread stands on at one time are
 * its budget: when the next one would take it past stack_limit() bytes, the stack-overflow
 * exception (rts::stack_overflow, "stack overflow") is raised instead, at the point of the check,
 * as an ordinary language exception.  The thread's own stack does not count.  The limit is one
 * setting for the whole program, read when a fresh stack is wanted (set_stack_limit changes it).
 * The default is 1 GiB whatever the machine's memory, as the heap a recursion keeps per level is
 * not counted and can be several times its stack: a million levels of the deepest recursion the
 * libraries promise (settling a million nested values, about 870 MiB) fit, while the most
 * heap-hungry one known, the derived reader inside parentheses (some 270 bytes of stack and more
 * of heap per parenthesis), stops near four million levels and 2 GB, where a quarter of a 24 GB
 * machine let it reach ten million and 18 GB.  The sanitizer builds, whose frames are several
 * times larger, get four times as much, and the address sanitizer's six times: its red zones
 * make a level of the derived reader of a long chain take some 4.2 KB of stack where the plain
 * build takes 540 bytes, so a million levels of it need 4 to 4.5 GiB there (in fresh stacks of
 * 48 MiB, Note [Fresh stacks under the address sanitizer] in context.cpp).
 */
// Defined as 1 in code built with the address sanitizer, whose red zones make every frame larger
// (g++ says so with __SANITIZE_ADDRESS__, clang through __has_feature): the budget above, the
// size of a fresh stack and the stack bounds of tests follow it.
#if defined(__SANITIZE_ADDRESS__)
#define RTS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTS_ADDRESS_SANITIZER 1
#endif
#endif

extern constinit thread_local char* tls_native_limit __attribute__((tls_model("initial-exec")));

inline bool stack_low() {
  return static_cast<char*>(__builtin_frame_address(0)) < tls_native_limit;
}

/// Runs fn on a fresh native stack on behalf of the calling thread; exceptions pass through.
/// Raises the stack-overflow exception when the thread's budget (Note [Native stack budget]) is
/// spent, or when no thread can be started for it.
void run_on_fresh_stack(const std::function<void()>& fn);

/// f() on a fresh native stack: the rare way of with_stack_room, kept out of its callers' frames.
template <class F>
[[gnu::noinline, gnu::cold]] auto on_fresh_stack(F& f) -> decltype(f()) {
  if constexpr (std::is_void_v<decltype(f())>) {
    run_on_fresh_stack([&] { f(); });
  } else {
    std::optional<decltype(f())> out;
    run_on_fresh_stack([&] { out.emplace(f()); });
    return std::move(*out);
  }
}

/// Runs f() here, or on a fresh native stack when this one is low:
/// `return rts::with_stack_room([&] { return walk(child); });`
/// Only the test is inline, so a recursive caller's frame, which the data multiplies, holds
/// nothing of the way to a fresh stack.
template <class F>
inline auto with_stack_room(F&& f) -> decltype(f()) {
  if (__builtin_expect(!stack_low(), 1)) return f();
  return on_fresh_stack(f);
}

/// The most bytes of fresh native stacks a language thread may stand on at once, and setting it
/// (for every thread, from the next fresh stack on):  `rts::set_stack_limit(size_t(64) << 20);`
size_t stack_limit();
void set_stack_limit(size_t bytes);

/// The calling thread's thread object, allocation counter (counting down) and identifier.
inline ThreadObj* current_thread() { return ctx()->tso; }
inline int64_t allocation_counter() { return ctx()->alloc_counter; }
inline void set_allocation_counter(int64_t v) { ctx()->alloc_counter = v; }

}  // namespace rts
