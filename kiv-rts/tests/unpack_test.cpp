// unpackClosure# and closureSize#: every kind of object the run-time layer makes, and consistent
// copies of thunks that other threads evaluate meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "thread_fixtures.hpp"

namespace {

// The profiling words of every header (Note [Profiling layout] in rts/object.hpp).
constexpr size_t P = rts::kProfWords;

using fixtures::box;
using fixtures::cons;
using fixtures::nil;
using fixtures::unbox;
using rts::Ref;
using rts::Word;
using rts::World;
namespace prim = rts::prim;

// One unpackClosure# result in a form the tests can compare: the closure type, the copied words,
// the reference array and closureSize#.
struct Unpacked {
  uint32_t type;
  std::vector<Word> words;  // raw copies: numbers and addresses, nothing the collector must see
  Ref refs;                 // the frozen array itself
  size_t size;              // closureSize#
};

Unpacked unpack(Ref r) {
  auto [itbl, bytes, refs] = prim::unpackClosure_h(r);
  Unpacked u;
  // itbl points at the standard info record, whose type field names the kind of object.
  u.type = reinterpret_cast<const rts::StdInfo*>(itbl)->type;
  const Word* w = reinterpret_cast<const Word*>(rts::byte_array_contents(bytes));
  // The copy's length in words is the byte array's size divided by the word size.
  u.words.assign(w, w + rts::byte_array_size(bytes) / sizeof(Word));
  u.refs = refs;
  u.size = size_t(prim::closureSize_h(r));
  EXPECT_EQ(reinterpret_cast<const rts::Info*>(itbl + sizeof(rts::StdInfo)),
            r.obj()->info_relaxed())
      << "the address given is the standard record's, right below the info pointer";
  return u;
}

// The references in the order unpackClosure# placed them, as raw bits for comparison.
std::vector<Word> refs_of(const Unpacked& u) {
  std::vector<Word> out;
  for (int64_t i = 0; i < rts::array_size(u.refs); i++)
    out.push_back(rts::read_array(u.refs, i).bits);
  return out;
}

// The object's first n words as they lie in memory, starting from the header.
std::vector<Word> words_of(Ref r, size_t n) {
  const Word* w = r.obj()->words();
  return std::vector<Word>(w, w + n);
}

// Functions and thunks of C++ functions.
Ref add3(Ref a, int64_t n, Ref b) { return box(unbox(a) + n + unbox(b)); }
Ref answer(int64_t v) { return box(v); }
Ref constant() { return box(7); }
// Two static thunks of the same function: this one is evaluated in the test to give a static
// indirection, while the one above is never forced.
constinit rts::StaticThunk unevaluated_constant = rts::static_thunk<constant>();
constinit rts::StaticThunk evaluated_constant = rts::static_thunk<constant>();
Ref take_both(Ref a, Ref b) { return cons(a, b); }
Ref finish(World) { return nil; }

// A thunk that unpacks itself while it runs: the black hole with its owner.
rts::Root self_thunk;
// Kept as a root so that the reference array survives any collection until the test reads it.
rts::Root seen_under_evaluation;
// Unpacks its own thunk while it runs, when that thunk is a black hole of profiling words plus
// two.
Ref look_at_myself(int64_t) {
  auto [itbl, bytes, refs] = prim::unpackClosure_h(self_thunk.get());
  seen_under_evaluation.set(refs);
  EXPECT_EQ(reinterpret_cast<const rts::StdInfo*>(itbl)->type, uint32_t(rts::BLACKHOLE));
  EXPECT_EQ(rts::byte_array_size(bytes), (P + 2) * sizeof(Word));
  return box(5);
}

TEST(Unpack, EveryKindOfObjectGivesItsWordsAndItsReferencesInTheInspectorsOrder) {
  World w;
  Ref a = box(1), b = box(2);
  Ref cell = cons(a, b);
  // One pointer argument and one raw argument, hence FUN_1_1.
  Ref fun_closure = rts::closure<add3>(a, int64_t{10});
  // Two arguments given to a three-argument function make a partial application.
  Ref pap = rts::apply(rts::fun<add3>(), a, int64_t{4});
  Ref ap = rts::suspend_apply(rts::fun<take_both>(), a, b);
  Ref thunk = rts::thunk<answer>(int64_t{3});
  Ref evaluated = rts::thunk<answer>(int64_t{4});
  // Evaluating turns the thunk into an indirection to its value.
  Ref value = rts::eval(evaluated);
  Ref static_value = rts::eval(RTS_TAGGED(evaluated_constant, 0));
  Ref sel = rts::selector(1, cell);
  Ref arr = rts::new_array(200, a);
  rts::write_array(arr, 130, b);
  Ref small = rts::new_small_array(2, b);
  // Thirteen bytes round up to two words; with the header (P + 1) and the size word, that gives
  // the case's P + 4.
  Ref bytes = rts::new_byte_array(13);
  std::memset(rts::byte_array_contents(bytes), 0x5a, 13);
  Ref var = rts::new_mut_var(a);
  Ref tvar = prim::newTVar_h(b, w);
  Ref full = prim::newMVar_h(w);
  prim::putMVar_h(full, a, w);
  Ref empty = prim::newMVar_h(w);
  Ref key = box(9);
  Ref weak = prim::mkWeak_h(key, b, rts::fun<finish>(), w);
  // Attaches a C finaliser, which shows up as a MUT_PRIM list in the weak pointer's first
  // reference.
  prim::addCFinalizerToWeak_h(reinterpret_cast<rts::Addr>(&std::free), nullptr, 0, nullptr, weak,
                              w);
  // A second weak pointer on the same key; its last reference is the first weak, the key's earlier
  // weak pointer.
  Ref weak_of_itself = prim::mkWeakNoFinalizer_h(key, key, w);
  Ref me = Ref::make(rts::current_thread(), 0);
  Ref stack = Ref::make(rts::ctx()->stack, 0);
  Ref tag = prim::newPromptTag_h(w);

  using Check = std::function<void(const Unpacked&)>;
  // Builds a check that compares only the references, for cases with nothing else to check.
  auto refs_are = [](std::vector<Word> expected) {
    return [expected](const Unpacked& u) { EXPECT_EQ(refs_of(u), expected); };
  };
  struct Case {
    const char* what;
    Ref object;
    uint32_t type;
    size_t size;
    // When false, the raw copy is not compared with the object's words in memory.
    bool words_as_in_memory;
    Check check;
  } cases[] = {
      {"constructor", cell, rts::CONSTR_2_0, P + 3, true, refs_are({a.bits, b.bits})},
      {"constructor of a raw field", a, rts::CONSTR_0_1, P + 2, true, refs_are({})},
      {"constructor without fields", nil, rts::CONSTR_NOCAF, P + 1, true, refs_are({})},
      {"closure", fun_closure, rts::FUN_1_1, P + 3, true, refs_are({a.bits})},
      {"static function", rts::fun<add3>(), rts::FUN_STATIC, P + 1, true, refs_are({})},
      // The raw argument 4 is held but is no reference.
      {"partial application", pap, rts::PAP, P + 5, true,
       refs_are({rts::fun<add3>().bits, a.bits})},
      {"suspended application", ap, rts::AP, P + 6, true,
       refs_are({rts::fun<take_both>().bits, a.bits, b.bits})},
      {"thunk", thunk, rts::THUNK_0_1, P + 3, true, refs_are({})},
      {"static thunk", RTS_TAGGED(unevaluated_constant, 0), rts::THUNK_STATIC, P + 1, true,
       refs_are({})},
      {"selector thunk", sel, rts::THUNK_SELECTOR, P + 3, true, refs_are({cell.bits})},
      {"indirection", evaluated, rts::IND, P + 2, true, refs_are({value.bits})},
      {"static indirection", RTS_TAGGED(evaluated_constant, 0), rts::IND_STATIC, P + 2, true,
       refs_are({static_value.bits})},
      {"boxed array", arr, rts::MUT_ARR_PTRS_DIRTY, P + 3 + 200 + 1, true,
       [&](const Unpacked& u) {
         std::vector<Word> refs = refs_of(u);
         ASSERT_EQ(refs.size(), 200u);
         EXPECT_EQ(refs[0], a.bits);
         EXPECT_EQ(refs[130], b.bits);
         // Words P + 1 and P + 2 of the copy hold 200 and 201 for this 200-element array.
         EXPECT_EQ(u.words[P + 1], 200u);
         EXPECT_EQ(u.words[P + 2], 201u);
       }},
      {"small array", small, rts::SMALL_MUT_ARR_PTRS_CLEAN, P + 4, true,
       refs_are({b.bits, b.bits})},
      {"byte array", bytes, rts::ARR_WORDS, P + 4, true, refs_are({})},
      {"mutable variable", var, rts::MUT_VAR_CLEAN, P + 2, true, refs_are({a.bits})},
      {"transactional variable", tvar, rts::TVAR, P + 3, true,
       refs_are({b.bits, rts::end_of_queue.bits})},
      {"full MVar", full, rts::MVAR_DIRTY, P + 9, false,
       refs_are({rts::end_of_queue.bits, rts::end_of_queue.bits, a.bits})},
      {"empty MVar", empty, rts::MVAR_DIRTY, P + 9, false,
       refs_are({rts::end_of_queue.bits, rts::end_of_queue.bits, rts::end_of_queue.bits})},
      {"weak pointer", weak, rts::WEAK, P + 9, true,
       [&](const Unpacked& u) {
         std::vector<Word> refs = refs_of(u);
         ASSERT_EQ(refs.size(), 5u);
         EXPECT_EQ(rts::closure_type(Ref{refs[0]}), uint32_t(rts::MUT_PRIM)) << "C finalisers";
         EXPECT_EQ(refs[1], key.bits);
         EXPECT_EQ(refs[2], b.bits);
         EXPECT_EQ(refs[3], rts::fun<finish>().bits);
         EXPECT_EQ(refs[4], rts::end_of_queue.bits) << "the newest weak pointer of the key";
       }},
      {"weak pointer whose value is its key", weak_of_itself, rts::WEAK, P + 9, true,
       [&](const Unpacked& u) {
         EXPECT_EQ(refs_of(u), (std::vector<Word>{rts::no_object.bits, key.bits, key.bits,
                                                  rts::no_object.bits, weak.bits}));
       }},
      {"thread without a label", me, rts::TSO, sizeof(rts::ThreadObj) / 8, false,
       [&](const Unpacked& u) {
         std::vector<Word> refs = refs_of(u);
         ASSERT_EQ(refs.size(), 6u);
         EXPECT_EQ(refs[0], rts::end_of_queue.bits) << "link";
         EXPECT_EQ(refs[1], rts::end_of_queue.bits) << "global_link";
         EXPECT_EQ(refs[2], reinterpret_cast<Word>(rts::current_thread()->stack));
         EXPECT_EQ(refs[3], rts::no_object.bits) << "trec";
         EXPECT_EQ(refs[4], rts::end_of_queue.bits) << "blocked_exceptions";
         EXPECT_EQ(refs[5], rts::end_of_queue.bits) << "bq";
       }},
      {"stack chunk", stack, rts::STACK, P + 3 + rts::ctx()->stack->stack_size, false,
       refs_are({})},
      {"prompt tag", tag, rts::PRIM, P + 2, true, refs_are({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Unpacked u = unpack(c.object);
    EXPECT_EQ(u.type, c.type);
    EXPECT_EQ(u.size, c.size);
    EXPECT_EQ(u.words.size(), c.size);
    // Only for objects whose copy is meant to match memory word for word.
    if (c.words_as_in_memory) {
      EXPECT_EQ(u.words, words_of(c.object, c.size));
    }
    c.check(u);
  }
  // Nothing was evaluated.
  EXPECT_EQ(rts::closure_type(thunk), uint32_t(rts::THUNK_0_1));
  // Unpacking forced neither the selector nor the suspended application.
  EXPECT_EQ(rts::closure_type(sel), uint32_t(rts::THUNK_SELECTOR));
  EXPECT_EQ(rts::closure_type(ap), uint32_t(rts::AP));
}

TEST(Unpack, AThreadsLabelIsItsSeventhReferenceAndAnMVarNamesItsWaiters) {
  World w;
  Ref label = box(77);
  Ref me = Ref::make(rts::current_thread(), 0);
  prim::labelThread_h(me, label, w);
  std::vector<Word> refs = refs_of(unpack(me));
  // Labelling the thread adds a seventh reference to the six seen in the unlabelled case.
  ASSERT_EQ(refs.size(), 7u);
  EXPECT_EQ(refs[6], label.bits);

  // Two takers wait on an empty MVar, first in, first out.
  tfix::Watchdog dog;
  // A root keeps the MVar alive across collections while the forked threads are blocked on it.
  rts::Root mvar(prim::newMVar_h(w));
  tfix::Action take = [&] { return prim::takeMVar_h(mvar.get(), World{}); };
  rts::Root first(prim::fork_h(tfix::io(take), w));
  // The second taker is forked only once the first is waiting, so their order in the queue is
  // fixed.
  ASSERT_TRUE(tfix::blocked_on(first.get(), rts::BlockedOnMVar));
  rts::Root second(prim::fork_h(tfix::io(take), w));
  ASSERT_TRUE(tfix::blocked_on(second.get(), rts::BlockedOnMVar));
  Unpacked u = unpack(mvar.get());
  // Waiters in arrival order, then the end-of-queue marker in the value slot of an empty MVar.
  EXPECT_EQ(refs_of(u),
            (std::vector<Word>{first.get().bits, second.get().bits, rts::end_of_queue.bits}));
  // Word 0 of the copy is the object's info pointer.
  EXPECT_EQ(u.words[0], reinterpret_cast<Word>(mvar.get().obj()->info_relaxed()));
  // One put for each taker, so that both threads can end.
  prim::putMVar_h(mvar.get(), box(1), w);
  prim::putMVar_h(mvar.get(), box(2), w);
  ASSERT_TRUE(tfix::ended(first.get()) && tfix::ended(second.get()));
}

TEST(Unpack, AThunkUnderEvaluationIsABlackHoleOwnedByItsThread) {
  self_thunk.set(rts::thunk<look_at_myself>(int64_t{0}));
  EXPECT_EQ(unbox(rts::eval(self_thunk.get())), 5);
  Ref refs = seen_under_evaluation.get();
  ASSERT_EQ(rts::array_size(refs), 1);
  // The black hole's one reference is the evaluating thread, here the main thread.
  EXPECT_EQ(rts::read_array(refs, 0).bits, reinterpret_cast<Word>(rts::current_thread()));
}

TEST(Unpack, ANullReferenceIsRefused) {
  EXPECT_THROW(prim::unpackClosure_h(Ref{0}), rts::LangException);
  EXPECT_THROW(prim::closureSize_h(Ref{0}), rts::LangException);
}

/*
 * Eight threads: four evaluate thunks, four copy them meanwhile.  Every copy is a whole object:
 * the thunk with its captured number, its black hole, or the indirection to its value; never the
 * indirection's info word over the thunk's payload, nor a black hole without owner.
 */
Ref slow_square(Ref n) {
  int64_t v = unbox(n);
  // The empty asm keeps the loop from being removed, so each evaluation lasts long enough for
  // copiers to catch black holes.
  for (int i = 0; i < 3000; i++) asm volatile("");
  return box(v * v);
}

TEST(Unpack, CopiesOfThunksThatOtherThreadsUpdateAreAlwaysWhole) {
  const int kThunks = int(rts::gc_stress_size(2000, 100));
  rts::RefVector thunks;
  // Each thunk captures its boxed index, one pointer, so it unpacks as THUNK_1_0.
  for (int i = 0; i < kThunks; i++) thunks.push_back(rts::thunk<slow_square>(box(i)));
  // All eight threads start together, so copying overlaps evaluation.
  std::barrier start(8);
  std::atomic<int> bad{0}, saw_thunk{0}, saw_blackhole{0}, saw_ind{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int k = 0; k < kThunks; k++) {
        // Odd threads go from the first thunk forward, even threads from the last backward, so
        // evaluators and copiers meet. With 2000 thunks, thread 0 starts at 1999 and thread 1 at
        // 0.
        int i = t % 2 ? k : kThunks - 1 - k;
        Ref x = thunks[size_t(i)];
        // Threads 0 to 3 evaluate and check each value; threads 4 to 7 only copy.
        if (t < 4) {
          if (unbox(rts::eval(x)) != int64_t(i) * i) bad++;
          continue;
        }
        // Copy it again and again while an evaluator may be at it, until it is evaluated.
        for (int rep = 0; rep < 20; rep++) {
          auto [itbl, bytes, refs] = prim::unpackClosure_h(x);
          uint32_t type = reinterpret_cast<const rts::StdInfo*>(itbl)->type;
          const Word* words = reinterpret_cast<const Word*>(rts::byte_array_contents(bytes));
          size_t n = rts::byte_array_size(bytes) / sizeof(Word);
          if (type == rts::THUNK_1_0) {
            saw_thunk++;
            // A whole thunk copy has P + 3 words and one reference, the boxed index, with the same
            // reference in word P + 2.
            if (n != P + 3 || rts::array_size(refs) != 1 || unbox(rts::read_array(refs, 0)) != i ||
                words[P + 2] != rts::read_array(refs, 0).bits)
              bad++;
          } else if (type == rts::BLACKHOLE) {
            saw_blackhole++;
            Ref owner = rts::read_array(refs, 0);
            if (n != P + 2 || rts::array_size(refs) != 1 || owner.null()) bad++;
            // The owner must be either an evaluated reference or a thread object.
            if (!owner.evaluated() && rts::closure_type(owner) != rts::TSO) bad++;
          } else if (type == rts::IND) {
            saw_ind++;
            if (n != P + 2 || rts::array_size(refs) != 1 ||
                unbox(rts::read_array(refs, 0)) != int64_t(i) * i)
              bad++;
          } else {
            bad++;
          }
          // An indirection does not change again, so copying stops there.
          if (type == rts::IND) break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, 0);
  // Shows the copiers really inspected thunks, so a bad count of 0 means something.
  EXPECT_GT(saw_thunk + saw_blackhole + saw_ind, 0);
}

}  // namespace
