// Decoding live heap objects: one of every kind the run-time layer makes, the primitive values,
// thread and stack objects through their words, and the objects of the interpreter from words the
// test writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "support.hpp"

namespace {

using namespace support;
using rts::Word;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;
namespace prim = rts::prim;

// Adds the two boxed integers and the raw count; it is used both as a closure holding one pointer
// and one raw word, and as a partial application still missing its last argument.
Ref add3(Ref a, int64_t n, Ref b) { return kiv::make_int(kiv::to_int(a) + n + kiv::to_int(b)); }
// Body of the plain thunks: it ignores nothing but its raw argument and boxes it, so
// thunk<answer>(3) evaluates to the integer 3.
Ref answer(int64_t v) { return kiv::make_int(v); }
// Used only through suspend_apply, so the suspended application holds the function and both
// arguments unevaluated.
Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
// Finalizer handed to mkWeak_h; the tests only compare its address and never run it.
Ref finish(World) { return Kiv::Tuple::Unit; }

// A thunk that decodes itself while it runs: a black hole owned by this thread.
rts::Root self_thunk, seen_while_running;
// Runs while self_thunk is under evaluation, so the decode here sees the black hole and not a
// finished value; the root keeps that description alive until the test reads it, and the returned
// 5 is what the test checks after evaluation.
Ref describe_myself(int64_t) {
  seen_while_running.set(decode(self_thunk.get()));
  return kiv::make_int(5);
}

// Checks of one description; `words` are the non-pointer words expected of the three generic kinds.
struct Expect {
  // Expected constructor tag of the decoded description.
  unsigned con;
  // Expected object type read from the info table, compared only when the info table is checked.
  unsigned type;
  // Pointer and non-pointer word counts as the info table records them, not as the payload holds
  // them.
  uint32_t ptrs, nptrs;
  std::vector<Word> refs;  // the boxes' references, in visiting order
};

// Compares a decoded description with its expectation: first the tag, then the info table for the
// kinds that carry one, and last the references got by folding the description, each unboxed back
// to its raw bits so the order and identity of the payload pointers are checked.
void check(Ref c, const Expect& e) {
  EXPECT_EQ(con(c), e.con);
  // Tags strictly between StackClosure_con and OtherClosure_con skip the info-table checks; every
  // other tag must match type, counts and the two Nothing fields.
  if (e.con <= Closures::StackClosure_con || e.con >= Closures::OtherClosure_con) {
    Ref itbl = Closures::info(c);
    EXPECT_EQ(tipe(itbl), e.type);
    EXPECT_EQ(number<uint32_t>(InfoTableTypes::ptrs(itbl)), e.ptrs);
    EXPECT_EQ(number<uint32_t>(InfoTableTypes::nptrs(itbl)), e.nptrs);
    // Entry and code are expected to be Nothing in every table checked here.
    EXPECT_EQ(con(InfoTableTypes::entry(itbl)), KB::Nothing_con);
    EXPECT_EQ(con(InfoTableTypes::code(itbl)), KB::Nothing_con);
  }
  std::vector<Word> refs;
  // The Foldable instance visits the boxes in payload order, so a mismatch in the order fails as
  // surely as a wrong pointer.
  for (Ref b : kiv::to_vector(
           rts::apply(Kiv::Internal::Foldable::toList(Closures::Foldable_GenClosure), c)))
    refs.push_back(unbox(b).bits);
  EXPECT_EQ(refs, e.refs);
}

TEST(Decode, EveryKindOfObjectGivesItsConstructorInfoTablePointersAndWords) {
  World w;
  Ref a = kiv::make_int(1), b = kiv::make_int(2);
  Ref just = KB::Just(a);
  Ref three = KT::I_h(3);
  // One captured pointer and one raw word, hence FUN_1_1 with a as its only reference and 10 in
  // its data arguments.
  Ref fun_closure = rts::closure<add3>(a, int64_t{10});
  // add3 takes three arguments and gets two, so the result is a PAP with arity 1 and n_args 2.
  Ref pap = rts::apply(rts::fun<add3>(), a, int64_t{4});
  Ref ap = rts::suspend_apply(rts::fun<pair>(), a, b);
  Ref thunk = rts::thunk<answer>(int64_t{3});
  // Forced on the next line, so by decode time it has been overwritten into an indirection whose
  // only reference is the value.
  Ref evaluated = rts::thunk<answer>(int64_t{4});
  Ref value = rts::eval(evaluated);
  Ref tuple = Kiv::Tuple::Tuple2(a, b);
  // Selects field 1 of the tuple without evaluating it; its one reference is the tuple itself.
  Ref sel = rts::selector(1, tuple);
  // Three elements all pointing at a; the description reports 3 pointers and a size of 4, the
  // extra word being the card table.
  Ref arr = rts::new_array(3, a);
  Ref small = rts::new_small_array(2, b);
  // 13 bytes round up to two 8-byte words, which is why the byte-array case expects exactly two
  // words and compares only the first 13 bytes.
  Ref bytes = rts::new_byte_array(13);
  std::memcpy(rts::byte_array_contents(bytes), "abcdefghijklm", 13);
  Ref var = rts::new_mut_var(a);
  // Filled on the next line, so its references are the empty blocked-queue head and tail, both
  // end_of_queue, followed by the value b.
  Ref mvar = prim::newMVar_h(w);
  prim::putMVar_h(mvar, b, w);
  Ref key = kiv::make_int(9);
  // Key 9, value b and a finalizer; the C finalizer list is empty and the link is end_of_queue, as
  // the weak case checks.
  Ref weak = prim::mkWeak_h(key, b, rts::fun<finish>(), w);
  Ref tvar = prim::newTVar_h(a, w);
  // Tag 0 wraps the raw thread object as a reference so it can be decoded like any heap object.
  Ref me = Ref::make(rts::current_thread(), 0);
  Ref stack = Ref::make(rts::ctx()->stack, 0);
  Ref eoq = rts::end_of_queue;

  // One row per kind; more holds extra checks on the decoded description and is left empty when
  // the common checks are enough.
  struct Case {
    const char* what;
    Ref object;
    Expect expect;
    std::function<void(Ref)> more;
  } cases[] = {
      {"constructor",
       just,
       {Closures::ConstrClosure_con, rts::CONSTR_1_0, 1, 0, {a.bits}},
       [](Ref c) {
         EXPECT_EQ(kiv::to_string(Closures::pkg(c)), "kiv-base");
         EXPECT_EQ(kiv::to_string(Closures::modl(c)), "Kiv.Internal.Base");
         EXPECT_EQ(kiv::to_string(Closures::name(c)), "Just");
         EXPECT_EQ(number<uint32_t>(InfoTableTypes::srtlen(Closures::info(c))), 1u)
             << "its number from 0";
         EXPECT_TRUE(kiv::to_vector(Closures::dataArgs(c)).empty());
       }},
      {"constructor of a raw field",
       three,
       {Closures::ConstrClosure_con, rts::CONSTR_0_1, 0, 1, {}},
       [](Ref c) {
         EXPECT_EQ(kiv::to_vector(Closures::dataArgs(c), kiv::to_word), std::vector<uint64_t>{3});
         EXPECT_EQ(kiv::to_string(Closures::name(c)), "I#");
       }},
      {"box",
       Closures::asBox(a),
       {Closures::ConstrClosure_con, rts::CONSTR_1_0, 1, 0, {a.bits}},
       [](Ref c) {
         EXPECT_EQ(kiv::to_string(Closures::pkg(c)), "kiv-introspect");
         EXPECT_EQ(kiv::to_string(Closures::modl(c)), "Kiv.Exts.Heap.Closures");
         EXPECT_EQ(kiv::to_string(Closures::name(c)), "Box");
       }},
      {"static function",
       rts::fun<add3>(),
       {Closures::FunClosure_con, rts::FUN_STATIC, 0, 0, {}},
       {}},
      {"closure",
       fun_closure,
       {Closures::FunClosure_con, rts::FUN_1_1, 1, 1, {a.bits}},
       [](Ref c) {
         EXPECT_EQ(kiv::to_vector(Closures::dataArgs(c), kiv::to_word), std::vector<uint64_t>{10});
       }},
      {"partial application",
       pap,
       {Closures::PAPClosure_con, rts::PAP, 0, 0, {rts::fun<add3>().bits, a.bits}},
       [](Ref c) {
         EXPECT_EQ(number<uint32_t>(Closures::arity(c)), 1u) << "arguments still to come";
         EXPECT_EQ(number<uint32_t>(Closures::n_args(c)), 2u) << "arguments held";
       }},
      {"suspended application",
       ap,
       {Closures::APClosure_con, rts::AP, 0, 0, {rts::fun<pair>().bits, a.bits, b.bits}},
       [](Ref c) {
         EXPECT_EQ(number<uint32_t>(Closures::arity(c)), 0u);
         EXPECT_EQ(number<uint32_t>(Closures::n_args(c)), 2u);
       }},
      {"thunk",
       thunk,
       {Closures::ThunkClosure_con, rts::THUNK_0_1, 0, 1, {}},
       [](Ref c) {
         // The payload starts after the two header words.
         EXPECT_EQ(kiv::to_vector(Closures::dataArgs(c), kiv::to_word), std::vector<uint64_t>{3});
       }},
      {"selector thunk",
       sel,
       {Closures::SelectorClosure_con, rts::THUNK_SELECTOR, 1, 0, {tuple.bits}},
       {}},
      {"indirection", evaluated, {Closures::IndClosure_con, rts::IND, 1, 0, {value.bits}}, {}},
      {"boxed array",
       arr,
       {Closures::MutArrClosure_con, rts::MUT_ARR_PTRS_CLEAN, 0, 0, {a.bits, a.bits, a.bits}},
       [](Ref c) {
         EXPECT_EQ(kiv::to_word(Closures::mccPtrs(c)), 3u);
         EXPECT_EQ(kiv::to_word(Closures::mccSize(c)), 4u) << "elements and one word of cards";
       }},
      {"small array",
       small,
       {Closures::SmallMutArrClosure_con, rts::SMALL_MUT_ARR_PTRS_CLEAN, 0, 0, {b.bits, b.bits}},
       [](Ref c) { EXPECT_EQ(kiv::to_word(Closures::mccPtrs(c)), 2u); }},
      {"byte array",
       bytes,
       {Closures::ArrWordsClosure_con, rts::ARR_WORDS, 0, 0, {}},
       [](Ref c) {
         EXPECT_EQ(kiv::to_word(Closures::bytes(c)), 13u);
         std::vector<uint64_t> words = kiv::to_vector(Closures::arrWords(c), kiv::to_word);
         ASSERT_EQ(words.size(), 2u);
         EXPECT_EQ(std::memcmp(words.data(), "abcdefghijklm", 13), 0);
       }},
      {"mutable variable",
       var,
       {Closures::MutVarClosure_con, rts::MUT_VAR_CLEAN, 1, 0, {a.bits}},
       {}},
      {"MVar",
       mvar,
       {Closures::MVarClosure_con, rts::MVAR_DIRTY, 1, 7, {eoq.bits, eoq.bits, b.bits}},
       {}},
      {"weak pointer",
       weak,
       {Closures::WeakClosure_con,
        rts::WEAK,
        4,
        4,
        {rts::no_object.bits, key.bits, b.bits, rts::fun<finish>().bits, eoq.bits}},
       [&](Ref c) {
         EXPECT_EQ(unbox(Closures::key(c)), key);
         EXPECT_EQ(unbox(Closures::value(c)), b);
         EXPECT_EQ(unbox(Closures::finalizer(c)), rts::fun<finish>());
         EXPECT_EQ(unbox(Closures::cfinalizers(c)), rts::no_object);
         Ref link = rts::eval(Closures::weakLink(c));
         ASSERT_EQ(con(link), KB::Just_con);
         EXPECT_EQ(unbox(rts::field(link.obj(), 0)), eoq);
       }},
      {"transactional variable", tvar, {Closures::UnsupportedClosure_con, rts::TVAR, 2, 0, {}}, {}},
      // The profiling layout's thread object has its current cost-centre stack too.
      {"thread",
       me,
       {Closures::UnsupportedClosure_con, rts::TSO, 7, 9 + (rts::kProfiling ? 1 : 0), {}},
       {}},
      {"stack chunk", stack, {Closures::UnsupportedClosure_con, rts::STACK, 0, 0, {}}, {}},
  };
  for (const Case& c : cases) {
    // Labels every failure inside the loop with the case name, since all cases share the same
    // assertions.
    SCOPED_TRACE(c.what);
    Ref d = decode(c.object);
    check(d, c.expect);
    if (c.more) c.more(d);
  }
  // Decoding evaluated none of them: the thunk is decoded as a thunk again.
  EXPECT_EQ(con(decode(thunk)), Closures::ThunkClosure_con);
  // Repeated after the loop to show that decoding does not force: the thunk, selector and
  // suspended application are still unevaluated.
  EXPECT_EQ(con(decode(sel)), Closures::SelectorClosure_con);
  EXPECT_EQ(con(decode(ap)), Closures::APClosure_con);
}

TEST(Decode, AThunkUnderEvaluationIsABlackHoleWhoseIndirecteeIsItsThread) {
  // Stored in a root before evaluation so describe_myself can reach the very thunk that is running
  // it.
  self_thunk.set(rts::thunk<describe_myself>(int64_t{0}));
  EXPECT_EQ(kiv::to_int(self_thunk.get()), 5);
  Ref c = seen_while_running.get();
  ASSERT_EQ(con(c), Closures::BlackholeClosure_con);
  EXPECT_EQ(tipe(Closures::info(c)), unsigned(rts::BLACKHOLE));
  // While running, the black hole's indirectee is the thread evaluating it, here the current
  // thread.
  EXPECT_EQ(unbox(Closures::indirectee(c)), Ref::make(rts::current_thread(), 0));
  // Once evaluated it is an indirection to its value.
  Ref after = decode(self_thunk.get());
  EXPECT_EQ(con(after), Closures::IndClosure_con);
  // After evaluation the same object decodes as an indirection whose target is the computed 5.
  EXPECT_EQ(kiv::to_int(unbox(Closures::indirectee(after))), 5);
}

// Primitive values are described straight from their bits; each case also checks the text that
// show_closure gives, including the sign of -0.0, the full unsigned maximum and a zero-padded
// address.
TEST(Decode, PrimitiveValuesAreDescribedWithoutTheHeap) {
  World w;
  struct Case {
    Ref closure;
    unsigned con;
    unsigned ptipe;
    std::string text;
  } cases[] = {
      {Heap::HasHeapRep_Int_h_getClosureData(-5, w), Closures::IntClosure_con, Closures::PInt_con,
       "IntClosure {ptipe = PInt, intVal = -5}"},
      {Heap::HasHeapRep_Word_h_getClosureData(~uint64_t{0}, w), Closures::WordClosure_con,
       Closures::PWord_con, "WordClosure {ptipe = PWord, wordVal = 18446744073709551615}"},
      {Heap::HasHeapRep_Int64_h_getClosureData(INT64_MIN, w), Closures::Int64Closure_con,
       Closures::PInt64_con, "Int64Closure {ptipe = PInt64, int64Val = -9223372036854775808}"},
      {Heap::HasHeapRep_Word64_h_getClosureData(7, w), Closures::Word64Closure_con,
       Closures::PWord64_con, "Word64Closure {ptipe = PWord64, word64Val = 7}"},
      {Heap::HasHeapRep_Addr_h_getClosureData(reinterpret_cast<rts::Addr>(0x1234), w),
       Closures::AddrClosure_con, Closures::PAddr_con,
       "AddrClosure {ptipe = PAddr, addrVal = 0x0000000000001234}"},
      {Heap::HasHeapRep_Float_h_getClosureData(-0.0f, w), Closures::FloatClosure_con,
       Closures::PFloat_con, "FloatClosure {ptipe = PFloat, floatVal = -0.0}"},
      {Heap::HasHeapRep_Double_h_getClosureData(1.5, w), Closures::DoubleClosure_con,
       Closures::PDouble_con, "DoubleClosure {ptipe = PDouble, doubleVal = 1.5}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(con(c.closure), c.con);
    EXPECT_EQ(con(Closures::ptipe(c.closure)), c.ptipe);
    EXPECT_EQ(show_closure(c.closure), c.text);
  }
  // The records hold the same operations.
  Ref op = Heap::getClosureData(Heap::HasHeapRep_Int_h);
  EXPECT_EQ(kiv::to_int(Closures::intVal(rts::apply(op, int64_t{42}, w))), 42);
  // The lifted record goes through the heap, so a boxed integer comes back as a constructor
  // description.
  Ref boxed = rts::apply(Heap::getClosureData(Heap::HasHeapRep_LiftedRep), kiv::make_int(1), w);
  EXPECT_EQ(con(boxed), Closures::ConstrClosure_con);
}

// The words of an object as the snapshot gives them, for getClosureDataFromHeapRep.
struct Words {
  // Address of the info record, passed on as a Ptr.
  rts::Addr record;
  // Byte array holding the object's words.
  Ref bytes;
  // Array of the object's references, boxed by boxes before decoding.
  Ref refs;
};
// Splits an object into the three pieces getClosureDataFromHeapRep takes.
Words words_of(Ref x) {
  auto [record, bytes, refs] = prim::unpackClosure_h(x);
  return {record, bytes, refs};
}
// Wraps each reference in a Box, in array order, giving the list the decoder expects.
Ref boxes(Ref refs) {
  kiv::ListBuilder l;
  for (int64_t i = 0; i < rts::array_size(refs); i++)
    l.push(Closures::asBox(rts::read_array(refs, i)));
  return l.finish();
}
Ref ptr(rts::Addr a) { return Kiv::Internal::Types::Ptr(a); }

TEST(Decode, ThreadAndStackObjectsDecodeFullyFromTheirWords) {
  World w;
  Ref me = Ref::make(rts::current_thread(), 0);
  Words t = words_of(me);
  // The decoder's result is lazy, so it is forced before its tag is read.
  Ref c = rts::eval(Heap::getClosureDataFromHeapRep(t.bytes, ptr(t.record), boxes(t.refs), w));
  ASSERT_EQ(con(c), Closures::TSOClosure_con);
  EXPECT_EQ(tipe(Closures::info(c)), unsigned(rts::TSO));
  EXPECT_EQ(con(Closures::what_next(c)), Closures::ThreadRunKiv_con);
  EXPECT_EQ(con(Closures::why_blocked(c)), Closures::NotBlocked_con);
  EXPECT_EQ(number<uint64_t>(Closures::threadId(c)), rts::current_thread()->id);
  EXPECT_EQ(number<uint32_t>(Closures::tot_stack_size(c)), rts::current_thread()->tot_stack_size);
  EXPECT_EQ(unbox(Closures::tsoStack(c)).bits,
            reinterpret_cast<Word>(rts::current_thread()->stack));
  EXPECT_EQ(con(Closures::thread_label(c)), KB::Nothing_con);
  EXPECT_EQ(con(Closures::prof(c)), KB::Nothing_con);
  // The references passed in are still not listed here, because the thread record keeps them in
  // named fields such as tsoStack.
  EXPECT_TRUE(kiv::to_vector(Closures::allClosures(c)).empty())
      << "a thread's references are fields";

  Ref stack = Ref::make(rts::ctx()->stack, 0);
  Words s = words_of(stack);
  // A stack chunk is decoded with no references at all; its size and dirty flag come from the
  // words alone.
  c = rts::eval(Heap::getClosureDataFromHeapRep(s.bytes, ptr(s.record), KT::Nil, w));
  ASSERT_EQ(con(c), Closures::StackClosure_con);
  EXPECT_EQ(number<uint32_t>(Closures::stack_size(c)), rts::ctx()->stack->stack_size);
  EXPECT_EQ(number<uint8_t>(Closures::stack_dirty(c)), rts::ctx()->stack->dirty);
}

// Objects of kinds the run-time layer does not make, from words the test writes: an info table
// of the kind and words after it.
struct FakeTable {
  int32_t desc_offset;
  uint32_t reserved;
  // Standard info part: pointer count, non-pointer count and type, in that order, as fake fills
  // it.
  rts::StdInfo std;
  // The object's first word points here, just after the standard info, while the decoder is given
  // the address of std.
  rts::Info info;
  char desc[32];
};
constexpr FakeTable fake(uint32_t type, uint32_t ptrs, uint32_t nptrs) {
  return FakeTable{8, 0, {ptrs, nptrs, type, 0}, {nullptr}, "fake:Fake.Module.Thing"};
}
// constinit gives the table a fixed static address before any test runs, so that address can be
// written into an object's words.
constinit const FakeTable bco_table = fake(rts::BCO, 3, 5);

// A byte array of the given words.
// The words of an object in this build's layout: the first word is the info pointer, and the
// profiling layout's two header words (zero) follow it.
Ref words_array(std::vector<Word> words) {
  // Places the profiling header words after the info pointer; when kProfWords is zero nothing is
  // inserted and the words stay as given.
  words.insert(words.begin() + 1, rts::kProfWords, Word{0});
  Ref b = rts::new_byte_array(words.size() * sizeof(Word));
  std::memcpy(rts::byte_array_contents(b), words.data(), words.size() * sizeof(Word));
  return b;
}
Ref box_list_of(std::initializer_list<Ref> refs) {
  kiv::ListBuilder l;
  for (Ref r : refs) l.push(Closures::asBox(r));
  return l.finish();
}

TEST(Decode, AByteCodeObjectFromWrittenWords) {
  Ref i = kiv::make_int(1), l = kiv::make_int(2), p = kiv::make_int(3);
  Word header = reinterpret_cast<Word>(&bco_table.info);
  // After the header come instructions, literals and pointers, then one word whose high half is
  // the size 7 and low half the arity 2, then two bitmap words 11 and 12.
  Ref words = words_array({header, i.bits, l.bits, p.bits, (Word{7} << 32) | 2, 11, 12});
  Ref c = rts::eval(Heap::getClosureDataFromHeapRep(
      words, ptr(reinterpret_cast<rts::Addr>(&bco_table.std)), box_list_of({i, l, p}), World{}));
  ASSERT_EQ(con(c), Closures::BCOClosure_con);
  EXPECT_EQ(unbox(Closures::instrs(c)), i);
  EXPECT_EQ(unbox(Closures::literals(c)), l);
  EXPECT_EQ(unbox(Closures::bcoptrs(c)), p);
  EXPECT_EQ(number<uint32_t>(Closures::arity(c)), 2u);
  EXPECT_EQ(number<uint32_t>(Closures::size(c)), 7u);
  EXPECT_EQ(kiv::to_vector(Closures::bitmap(c), kiv::to_word), (std::vector<uint64_t>{11, 12}));
}

TEST(Decode, AMutableObjectChangedAfterItsDescriptionLeavesTheDescriptionAsItWas) {
  Ref arr = rts::new_array(1, kiv::make_int(1));
  Ref c = decode(arr);
  // Written after decoding; the description must still show the old element 1 and the clean type,
  // so it is a snapshot, not a view.
  rts::write_array(arr, 0, kiv::make_int(2));
  EXPECT_EQ(tipe(Closures::info(c)), unsigned(rts::MUT_ARR_PTRS_CLEAN));
  EXPECT_EQ(kiv::to_int(unbox(kiv::to_vector(Closures::mccPayload(c))[0])), 1);
}

}  // namespace
