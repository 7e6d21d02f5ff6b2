// unpackClosure# and closureSize#: the heap inspector's copy of an object, taken consistently
// while other threads evaluate, update and write it.
#include "rts/unpack.hpp"

#include <immintrin.h>

#include <algorithm>
#include <thread>

#include "rts/argerror.hpp"
#include "rts/array.hpp"
#include "rts/context.hpp"
#include "rts/eval.hpp"
#include "rts/fun.hpp"
#include "rts/prim.hpp"

namespace rts {

namespace {

constinit const auto end_of_queue_info = con_info("kiv-rts:Kiv.Rts.Heap.EndOfQueue", 0, 0, 0);
constinit const auto no_object_info = con_info("kiv-rts:Kiv.Rts.Heap.NoObject", 0, 0, 0);
constinit const StaticObj<0> end_of_queue_closure{&end_of_queue_info.info};
constinit const StaticObj<0> no_object_closure{&no_object_info.info};

// The owner word of a claimed thunk has this bit once somebody waits for it (rts/eval.cpp).
constexpr Word kWaiting = 8;

Word load(const Word* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

/*
 * The layout of an object as the inspector reads it, decided from its info word (and, for the
 * objects whose size is in the object, a count word): how many words it has, and which of them
 * are references in the inspector's order.  Most kinds list their references as one run of
 * consecutive words; a thread object lists several runs, and MVars and weak pointers are read by
 * views of their own under their locks.
 */
enum class Special { None, MVar, Weak, Pap, Blackhole };

struct Run {
  uint32_t first, count;
};

struct Layout {
  size_t words = 1;
  Run runs[4] = {};
  unsigned nruns = 0;
  size_t refs = 0;  // the references in all runs, or the view's count
  Special special = Special::None;
  bool retry = false;  // a state that lasts a few instructions: look again

  void run(uint32_t first, uint32_t count) {
    runs[nruns++] = {first, count};
    refs += count;
  }
};

// A thread object's references: link, global_link, stack, trec, blocked_exceptions, bq, and its
// label when it has one.  Offsets in words, as rts/context.hpp pins them.
constexpr uint32_t kTsoLabelWord = offsetof(ThreadObj, label) / sizeof(Word);
#ifndef KIV_PROFILING
static_assert(offsetof(ThreadObj, link) == 8 && offsetof(ThreadObj, stack) == 24);
static_assert(offsetof(ThreadObj, trec) == 88 && offsetof(ThreadObj, blocked_exceptions) == 104);
static_assert(offsetof(ThreadObj, bq) == 112 && kTsoLabelWord == 12);
#else
static_assert(offsetof(ThreadObj, link) == 24 && offsetof(ThreadObj, stack) == 40);
static_assert(offsetof(ThreadObj, trec) == 104 && offsetof(ThreadObj, blocked_exceptions) == 120);
static_assert(offsetof(ThreadObj, bq) == 128 && kTsoLabelWord == 14);
#endif
// The first payload word: the words before it are the header (Note [Profiling layout]).
constexpr unsigned H = kHeaderWords;

Layout layout_of(const Obj* o, const Info* info) {
  Layout l;
  const StdInfo& s = info->std();
  const Word* w = o->words();
  unsigned h = header_words(s.type);
  switch (s.type) {
    case WHITEHOLE:
      l.retry = true;
      return l;
    case PAP: {
      // [info][arity left | held << 32][function][held arguments]: the function, then the held
      // arguments that are references (a function may take raw ones).  A partial application
      // never changes, nor does its function.
      Word held = load(&w[H]) >> 32;
      const Kind* kinds = fun_table(Ref{load(&w[H + 1])}.obj()->info_relaxed()).kinds;
      l.words = H + 2 + held;
      l.special = Special::Pap;
      l.refs = 1;
      for (Word i = 0; i < held; i++) l.refs += kinds[i] == Kind::P;
      return l;
    }
    case AP:
      // [info][aux][held << 32][function][arguments, all references]
      l.words = H + 3 + (load(&w[H + 1]) >> 32);
      l.run(H + 2, uint32_t(l.words - (H + 2)));
      return l;
    case ARR_WORDS:
      l.words = H + 1 + (load(&w[H]) + sizeof(Word) - 1) / sizeof(Word);
      return l;
    case MUT_ARR_PTRS_CLEAN:
    case MUT_ARR_PTRS_DIRTY:
    case MUT_ARR_PTRS_FROZEN_CLEAN:
    case MUT_ARR_PTRS_FROZEN_DIRTY: {
      Word n = load(&w[H]), size = load(&w[H + 1]);
      l.words = H + 2 + size;
      l.run(H + 2, uint32_t(std::min(n, size)));
      return l;
    }
    case SMALL_MUT_ARR_PTRS_CLEAN:
    case SMALL_MUT_ARR_PTRS_DIRTY:
    case SMALL_MUT_ARR_PTRS_FROZEN_CLEAN:
    case SMALL_MUT_ARR_PTRS_FROZEN_DIRTY:
      l.words = H + 1 + load(&w[H]);
      l.run(H + 1, uint32_t(l.words - (H + 1)));
      return l;
    case STACK:
      l.words = sizeof(Stack) / sizeof(Word) + uint32_t(load(&w[offsetof(Stack, stack_size) / 8]));
      return l;
    case TSO:
      l.words = h + s.ptrs + s.nptrs;
      l.run(H, 3);
      l.run(offsetof(ThreadObj, trec) / sizeof(Word), 1);
      l.run(offsetof(ThreadObj, blocked_exceptions) / sizeof(Word), 2);
      if (load(&w[kTsoLabelWord]) != 0) l.run(kTsoLabelWord, 1);
      return l;
    case MVAR_CLEAN:
    case MVAR_DIRTY:
      l.words = h + s.ptrs + s.nptrs;
      l.special = Special::MVar;
      l.refs = 3;
      return l;
    case WEAK:
      l.words = h + s.ptrs + s.nptrs;
      l.special = Special::Weak;
      l.refs = 5;
      return l;
    case BLACKHOLE:
      l.words = h + s.ptrs + s.nptrs;
      l.special = Special::Blackhole;
      l.run(H, 1);
      return l;
    default:
      // Every other object is described by its standard record: constructors, functions,
      // thunks, selector thunks, indirections, variables, transactional variables and the
      // run-time layer's own records.
      l.words = h + s.ptrs + s.nptrs;
      l.run(h, s.ptrs);
      return l;
  }
}

// What an absent reference of the kind stands for.
Ref absent(uint32_t type, unsigned ref_index) {
  switch (type) {
    case TSO:  // link, global_link, stack, trec, blocked_exceptions, bq
      return ref_index == 3 ? no_object : end_of_queue;
    case MVAR_CLEAN:
    case MVAR_DIRTY:
      return end_of_queue;
    case WEAK:
      return ref_index == 4 ? end_of_queue : no_object;
    case TVAR:  // value, waiters
      return ref_index == 1 ? end_of_queue : no_object;
    default:
      return no_object;
  }
}

void pause_briefly(unsigned spins) {
  if (spins < 64) {
    _mm_pause();
  } else {
    std::this_thread::yield();
  }
}

/*
 * The byte array of a copy.  A small one comes from the thread's scanned free lists (a pop) rather
 * than from the collector's unscanned allocation, which takes its lock: most objects are a few
 * words, and this allocation would be much of the cost of a copy.  The collector then reads the
 * copy's words as possible addresses; those that are references are references of the copied
 * object, which the array of references keeps alive anyway.
 */
constexpr size_t kSmallCopyWords = 2 * kCachedGranules - 2;

Ref new_copy(size_t words) {
  if (words > kSmallCopyWords) return new_byte_array(words * sizeof(Word));
  Obj* o = alloc(kHeaderWords + 1 + words);
  payload(o)[0] = words * sizeof(Word);
  o->info.store(&arr_words_table.info, std::memory_order_relaxed);
  return Ref::make(o, 0);
}

struct Snapshot {
  const Info* info;
  Ref bytes;
  Ref refs;
};

/*
 * One attempt at a copy of o while its info word is `info`: the words into a fresh byte array,
 * the references into a fresh array.  Gives false when a transient state was met (a black hole
 * between owner and value); the caller compares the info word afterwards.
 *
 * Every reference is loaded from the object once, into a register, and stored from there into the
 * reference array (scanned) and the byte array (not scanned): a reference is never taken back out
 * of the byte array, where a collection in between would not have seen it.
 */
bool copy_once(Obj* o, const Info* info, const Layout& l, Snapshot& out) {
  uint32_t type = info->type();
  Ref bytes = new_copy(l.words);
  Ref refs = new_array(int64_t(l.refs), no_object);
  Word* dst = reinterpret_cast<Word*>(byte_array_contents(bytes));
  Word* elems = arr_ptrs(refs)->elems();
  const Word* src = o->words();
  switch (l.special) {
    case Special::MVar:
      mvar_view(o, l.words, dst, elems);
      break;
    case Special::Weak:
      weak_view(o, l.words, dst, elems);
      break;
    case Special::Pap: {
      // The function, then the held arguments of reference kind, by the function's own kinds.
      for (size_t i = 0; i < l.words; i++) dst[i] = load(&src[i]);
      Word fun = load(&src[H + 1]);
      const Kind* kinds = fun_table(Ref{fun}.obj()->info_relaxed()).kinds;
      size_t k = 0;
      elems[k++] = fun;
      for (size_t i = 0; i + H + 2 < l.words && k < l.refs; i++)
        if (kinds[i] == Kind::P) elems[k++] = load(&src[H + 2 + i]);
      break;
    }
    default: {
      for (size_t i = 0; i < l.words; i++) dst[i] = load(&src[i]);
      size_t k = 0;
      for (unsigned r = 0; r < l.nruns; r++) {
        for (uint32_t j = 0; j < l.runs[r].count; j++) {
          uint32_t at = l.runs[r].first + j;
          Word x = load(&src[at]);
          dst[at] = x;
          if (l.special == Special::Blackhole && (x & kTagMask) == 0) {
            if (x == 0) return false;  // changing state right now
            x &= ~kWaiting;            // the owner's thread object
          }
          elems[k++] = x;
        }
      }
    }
  }
  for (size_t k = 0; k < l.refs; k++)
    if (elems[k] == 0) elems[k] = absent(type, unsigned(k)).bits;
  arr_ptrs(refs)->info.store(&mut_arr_ptrs_frozen_clean_table.info, std::memory_order_relaxed);
  out = {info, bytes, refs};
  return true;
}

}  // namespace

constinit const Ref end_of_queue = RTS_TAGGED(end_of_queue_closure, 1);
constinit const Ref no_object = RTS_TAGGED(no_object_closure, 1);

/*
 * Note [Consistent copies]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * unpackClosure# copies an object another thread may be changing: a thunk being claimed,
 * evaluated and updated (Note [Thunks]), a variable or array being written.  It reads the info
 * word with acquire order, decides the layout from it, copies the words (each with a relaxed
 * atomic load), and reads the info word again after an acquire fence; when the info word changed,
 * it starts again.  A thunk changes its payload only after its info word has left the thunk (an
 * update clears the payload after publishing the indirection, with relaxed atomic stores), so a
 * copy whose two reads agree is the whole object before or after its update, never a mixture.  A
 * claimed thunk (a black hole) changes only its owner word, from owner to value; a zero there is
 * the instant between two states, and the copy starts again.  Variables and arrays change without
 * their info word: a copy shows each word as it was at its read, which is what a snapshot of a
 * mutable object can promise.  MVars and weak pointers are copied under their own locks.
 *
 * Nothing is evaluated, and no lock of the evaluator is taken.
 */
std::tuple<Addr, Ref, Ref> unpack_closure(Ref value) {
  Obj* o = value.obj();
  for (unsigned spins = 0;; spins++) {
    const Info* info = o->info_acquire();
    Layout l = layout_of(o, info);
    Snapshot s;
    if (!l.retry && copy_once(o, info, l, s)) {
      std::atomic_thread_fence(std::memory_order_acquire);
      if (o->info_relaxed() == info)
        return {reinterpret_cast<Addr>(info) - sizeof(StdInfo), s.bytes, s.refs};
    }
    pause_briefly(spins);
  }
}

size_t closure_size(Ref r) {
  Obj* o = r.obj();
  for (unsigned spins = 0;; spins++) {
    Layout l = layout_of(o, o->info_acquire());
    if (!l.retry) return l.words;
    pause_briefly(spins);
  }
}

}  // namespace rts

namespace rts::prim {

std::tuple<Addr, Ref, Ref> unpackClosure_h(Ref value) {
  if (value.obj() == nullptr) raise_invalid_argument("unpackClosure#", "a null reference");
  return unpack_closure(value);
}

Int closureSize_h(Ref value) {
  if (value.obj() == nullptr) raise_invalid_argument("closureSize#", "a null reference");
  return Int(closure_size(value));
}

}  // namespace rts::prim
