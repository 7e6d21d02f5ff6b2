// Show, Generic, Functor, Foldable and Traversable of the stack types: exact texts, the generic
// paths and products, the positions through payloads and nested chunks, and what has none.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "Kiv/Internal/Types.hpp"
#include "stack_support.hpp"

namespace {

using namespace stack_support;
using support::raised;
using support::show;
namespace KB = Kiv::Internal::Base;
namespace Foldable = Kiv::Internal::Foldable;
namespace Generics = Kiv::Internal::Generics;
namespace Traversable = Kiv::Internal::Traversable;
namespace KT = Kiv::Types;
namespace Show = Kiv::Internal::Show;
namespace ClosureTypes = Kiv::Exts::Heap::ClosureTypes;
namespace KI = Kiv::Internal::Types;

Ref itbl() {
  return Kiv::Exts::Heap::InfoTable::Types::StgInfoTable(KB::Nothing, KI::W32_h(1), KI::W32_h(0),
                                                         ClosureTypes::UPDATE_FRAME, KI::W32_h(0),
                                                         KB::Nothing);
}
const std::string I =
    "StgInfoTable {entry = Nothing, ptrs = 1, nptrs = 0, tipe = UPDATE_FRAME, srtlen = 0, code = "
    "Nothing}";
Ref i(int64_t n) { return kiv::make_int(n); }
// A plain word field holds no position.
Ref word(Word w) { return Closures::StackWord(w); }
// A reference field's Int is a position for Functor, Foldable and Traversable.
Ref boxed_int(int64_t n) { return Closures::StackBox(i(n)); }
Ref list(std::initializer_list<Ref> xs) {
  kiv::ListBuilder l;
  for (Ref x : xs) l.push(x);
  return l.finish();
}
// The default stack size of 7 is carried through traversals unchanged.
Ref chunk(std::initializer_list<Ref> frames, uint32_t size = 7) {
  return Closures::GenStgStackClosure(itbl(), size, list(frames));
}

// Every constructor once, over Int positions, with its text and generic path; made when a test
// looks at it.
struct Fixture {
  // The value under test, built only when fixture is called.
  Ref value;
  Ref record;   // Show
  Ref generic;  // Generic
  // These hold the expected Show text, the L/R path to the constructor, and the numbered product
  // of its fields.
  std::string text, path, shape;
};
// Returns the k-th case; any k past 13 gives zero Refs and empty strings.
Fixture fixture(size_t k) {
  Ref frame_show = Closures::Show_GenStackFrame(Show::Show_Int);
  Ref field_show = Closures::Show_GenStackField(Show::Show_Int);
  Ref gf = Closures::Generic_GenStackFrame, gd = Closures::Generic_GenStackField;
  switch (k) {
    case 0:
      return {word(7), field_show, gd, "StackWord 7", "L", "1"};
    case 1:
      // A negative Int is shown in parentheses when it is a constructor argument.
      return {boxed_int(-3), field_show, gd, "StackBox (-3)", "R", "1"};
    // GenStackFrame's eleven constructors form a balanced sum with the smaller half on the left.
    // Five go left (LL for update and catch, LR for the next three) and six go right, so
    // UpdateFrame is LLL and RetBCO is RRRR.
    case 2:
      return {Closures::UpdateFrame(itbl(), i(1)),
              frame_show,
              gf,
              "UpdateFrame {info_tbl = " + I + ", updatee = 1}",
              "LLL",
              "(1*2)"};
    case 3:
      return {Closures::CatchFrame(itbl(), i(-1)),
              frame_show,
              gf,
              "CatchFrame {info_tbl = " + I + ", handler = -1}",
              "LLR",
              "(1*2)"};
    case 4:
      return {Closures::CatchStmFrame(itbl(), i(1), i(2)),
              frame_show,
              gf,
              "CatchStmFrame {info_tbl = " + I + ", catchFrameCode = 1, handler = 2}",
              "LRL",
              "(1*(2*3))"};
    // A running-alternative word of UINT64_MAX shows unsigned as 18446744073709551615. Four fields
    // form the balanced product ((1*2)*(3*4)).
    case 5:
      return {Closures::CatchRetryFrame(itbl(), UINT64_MAX, i(1), i(2)),
              frame_show,
              gf,
              "CatchRetryFrame {info_tbl = " + I +
                  ", running_alt_code = 18446744073709551615, first_code = 1, alt_code = 2}",
              "LRRL",
              "((1*2)*(3*4))"};
    case 6:
      return {Closures::AtomicallyFrame(itbl(), i(1), i(2)),
              frame_show,
              gf,
              "AtomicallyFrame {info_tbl = " + I + ", atomicallyFrameCode = 1, result = 2}",
              "LRRR",
              "(1*(2*3))"};
    // UINT32_MAX as the chunk's size shows as 4294967295, and the nested chunk shows in full
    // inside the frame.
    case 7:
      return {Closures::UnderflowFrame(itbl(), chunk({}, UINT32_MAX)),
              frame_show,
              gf,
              "UnderflowFrame {info_tbl = " + I + ", nextChunk = GenStgStackClosure {ssc_info = " +
                  I + ", ssc_stack_size = 4294967295, ssc_stack = []}}",
              "RLL",
              "(1*2)"};
    // StopFrame's one field gives shape 1, with no product node.
    case 8:
      return {Closures::StopFrame(itbl()),        frame_show, gf,
              "StopFrame {info_tbl = " + I + "}", "RLRL",     "1"};
    case 9:
      return {Closures::RetSmall(itbl(), KT::Nil),
              frame_show,
              gf,
              "RetSmall {info_tbl = " + I + ", stack_payload = []}",
              "RLRR",
              "(1*2)"};
    case 10:
      return {Closures::RetBig(itbl(), list({word(1), boxed_int(7)})),
              frame_show,
              gf,
              "RetBig {info_tbl = " + I + ", stack_payload = [StackWord 1,StackBox 7]}",
              "RRL",
              "(1*2)"};
    case 11:
      return {Closures::RetFun(itbl(), 2, i(5), list({boxed_int(-1)})),
              frame_show,
              gf,
              "RetFun {info_tbl = " + I +
                  ", retFunSize = 2, retFunFun = 5, retFunPayload = [StackBox (-1)]}",
              "RRRL",
              "((1*2)*(3*4))"};
    case 12:
      return {Closures::RetBCO(itbl(), i(4), KT::Nil),
              frame_show,
              gf,
              "RetBCO {info_tbl = " + I + ", bco = 4, bcoArgs = []}",
              "RRRR",
              "(1*(2*3))"};
    // A single-constructor type has no L or R nodes, so its path is empty.
    case 13:
      return {chunk({Closures::StopFrame(itbl())}, 3),
              Closures::Show_GenStgStackClosure(Show::Show_Int),
              Closures::Generic_GenStgStackClosure,
              "GenStgStackClosure {ssc_info = " + I +
                  ", ssc_stack_size = 3, ssc_stack = [StopFrame " + "{info_tbl = " + I + "}]}",
              "",
              "(1*(2*3))"};
    default:
      return {Ref{0}, Ref{0}, Ref{0}, "", "", ""};
  }
}
// The number of cases fixture returns; loops run k from 0 to 13.
constexpr size_t kFixtures = 14;

// x is forced before its info pointer is read, so a value is judged by the constructor it
// evaluates to.
const rts::Info* info_of(Ref x) { return rts::eval(x).obj()->info_relaxed(); }
// The path below the type's M1 to the constructor's M1, L and R outermost first.
std::string path_of(Ref rep) {
  std::string p;
  // Each L1 or R1 holds its one child in field 0, so the walk descends field 0 until it meets a
  // node of neither kind.
  for (Ref x = rts::field(rts::eval(rep).obj(), 0);; x = rts::field(rts::eval(x).obj(), 0)) {
    if (info_of(x) == &Generics::L1_info.info) {
      p += 'L';
    } else if (info_of(x) == &Generics::R1_info.info) {
      p += 'R';
    } else {
      return p;
    }
  }
}
// The product under the constructor's M1: fields numbered from 1, "*" joining.
void shape_into(Ref rep, std::string& out, int& n) {
  // Fields are numbered in preorder, left side first, so a :*: (b :*: c) reads (1*(2*3)). Any node
  // that is not :*: counts as one field.
  if (info_of(rep) == &Generics::op_colon_star_colon_info.info) {
    out += '(';
    shape_into(rts::field(rts::eval(rep).obj(), 0), out, n);
    out += '*';
    shape_into(rts::field(rts::eval(rep).obj(), 1), out, n);
    out += ')';
  } else {
    out += std::to_string(++n);
  }
}
std::string shape_of(Ref rep) {
  // The first M1 below the type's M1 is the constructor's, reached by descending field 0 through
  // the sum.
  Ref x = rts::field(rts::eval(rep).obj(), 0);
  while (info_of(x) != &Generics::M1_info.info) x = rts::field(rts::eval(x).obj(), 0);
  std::string out;
  int n = 0;
  shape_into(rts::field(rts::eval(x).obj(), 0), out, n);
  return out;
}

TEST(StackInstances, EveryConstructorShowsItsTextAndComesBackThroughItsRepresentation) {
  for (size_t k = 0; k < kFixtures; k++) {
    Fixture f = fixture(k);
    SCOPED_TRACE(f.text);
    // Precedence 10 gives the same text as the default. At 11, every text, record or not, gets
    // parentheses.
    EXPECT_EQ(show(f.record, f.value), f.text);
    EXPECT_EQ(show(f.record, f.value, 10), f.text);
    EXPECT_EQ(show(f.record, f.value, 11), "(" + f.text + ")");
    // from gives the representation, whose path and shape are checked; to rebuilds a value that
    // must show the same text.
    Ref rep = rts::apply(Generics::from(f.generic), f.value);
    EXPECT_EQ(path_of(rep), f.path);
    EXPECT_EQ(shape_of(rep), f.shape);
    EXPECT_EQ(show(f.record, rts::apply(Generics::to(f.generic), rep)), f.text);
  }
  // An unboxed word goes through its representation boxed and comes back whole.
  Ref back =
      rts::apply(Generics::to(Closures::Generic_GenStackField),
                 rts::apply(Generics::from(Closures::Generic_GenStackField), word(UINT64_MAX)));
  // raw_field checks that all 64 bits survive the trip through the boxed representation.
  EXPECT_EQ(rts::raw_field(rts::eval(back).obj(), 0), UINT64_MAX);
  // A list of frames: elements at precedence 0, joined by "," without a blank.
  Ref frames = list({Closures::StopFrame(itbl()), Closures::UpdateFrame(itbl(), i(-1))});
  // showList appends its second argument after the closing bracket, hence the trailing "!".
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(Closures::Show_GenStackFrame(Show::Show_Int)),
                                      frames, kiv::make_string("!"))),
            "[StopFrame {info_tbl = " + I + "},UpdateFrame {info_tbl = " + I + ", updatee = -1}]!");
}

// ---- Traversals
// ----------------------------------------------------------------------------------

std::vector<int64_t> to_list(Ref foldable, Ref x) {
  // Converts each position to an Int, in the order toList yields them.
  return kiv::to_vector(rts::apply(Foldable::toList(foldable), x), kiv::to_int);
}

TEST(StackInstances, PositionsRunThroughPayloadsAndNestedChunksInFieldOrder) {
  // Words alternate with references, so only 1 and 2 are positions.
  Ref payload = list({word(9), boxed_int(1), word(9), boxed_int(2)});
  // The chunk's only position is the update frame's 7, since RetSmall holds just a word.
  Ref below = chunk({Closures::UpdateFrame(itbl(), i(7)),
                     Closures::RetSmall(itbl(), list({word(1)})), Closures::StopFrame(itbl())});
  struct Case {
    const char* what;
    Ref value;
    Ref foldable;
    std::vector<int64_t> positions;
  } cases[] = {
      {"a raw word", word(3), Closures::Foldable_GenStackField, {}},
      {"a reference", boxed_int(3), Closures::Foldable_GenStackField, {3}},
      {"the running-alternative word is none",
       Closures::CatchRetryFrame(itbl(), 5, i(1), i(2)),
       Closures::Foldable_GenStackFrame,
       {1, 2}},
      {"the function, then its payload",
       Closures::RetFun(itbl(), 4, i(0), payload),
       Closures::Foldable_GenStackFrame,
       {0, 1, 2}},
      {"the object, then its arguments",
       Closures::RetBCO(itbl(), i(5), payload),
       Closures::Foldable_GenStackFrame,
       {5, 1, 2}},
      {"a payload of words",
       Closures::RetSmall(itbl(), list({word(1), word(2)})),
       Closures::Foldable_GenStackFrame,
       {}},
      {"an empty payload", Closures::RetBig(itbl(), KT::Nil), Closures::Foldable_GenStackFrame, {}},
      {"a stop frame", Closures::StopFrame(itbl()), Closures::Foldable_GenStackFrame, {}},
      {"the chunks below",
       Closures::UnderflowFrame(itbl(), below),
       Closures::Foldable_GenStackFrame,
       {7}},
      {"a chunk's frames",
       chunk({Closures::CatchStmFrame(itbl(), i(1), i(2)), Closures::UnderflowFrame(itbl(), below),
              Closures::RetBig(itbl(), payload)}),
       Closures::Foldable_GenStgStackClosure,
       {1, 2, 7, 1, 2}},
      {"a chunk without frames", chunk({}), Closures::Foldable_GenStgStackClosure, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // length and null must agree with toList on every case.
    EXPECT_EQ(to_list(c.foldable, c.value), c.positions);
    EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(c.foldable), c.value)),
              int64_t(c.positions.size()));
    EXPECT_EQ(kiv::to_bool(rts::apply(Foldable::null(c.foldable), c.value)), c.positions.empty());
    // With no positions, foldr1 and maximum raise their named errors instead of returning.
    if (c.positions.empty()) {
      EXPECT_EQ(raised([&] {
                  (void)rts::eval(rts::apply(Foldable::foldr1(c.foldable),
                                             Kiv::Classes::max(Kiv::Classes::Ord_Int), c.value));
                }),
                "foldr1: empty structure");
      EXPECT_EQ(raised([&] {
                  (void)rts::eval(
                      rts::apply(Foldable::maximum(c.foldable), Kiv::Classes::Ord_Int, c.value));
                }),
                "maximum: empty structure");
    }
  }
  // The greatest of equals is the first of them.
  Ref a = i(5), b = i(5);
  // a and b are both 5, and maximum must give back a, the earlier field.
  EXPECT_EQ(rts::apply(Foldable::maximum(Closures::Foldable_GenStackFrame), Kiv::Classes::Ord_Int,
                       Closures::AtomicallyFrame(itbl(), a, b)),
            a);
}

// Adding ten tells mapped positions apart from untouched ones.
Ref plus_ten(Ref x) { return i(kiv::to_int(x) + 10); }
// Counts calls to counted; the count must stay 0 where there are no positions.
int calls = 0;
Ref counted(Ref x) {
  calls++;
  return x;
}
// Records the values note saw, in the order the IO actions ran.
std::vector<int64_t> visited;
// This is an IO body: it records x and returns x * 10, and the World argument makes it an action.
Ref note(Ref x, rts::World) {
  visited.push_back(kiv::to_int(x));
  return i(kiv::to_int(x) * 10);
}
// Builds the action without running it, so traversing alone records nothing.
Ref noting(Ref x) { return rts::closure<note>(x); }

TEST(StackInstances, MappingAndTraversingRebuildWhatHasPositionsAndKeepWhatHasNone) {
  // Stack size 99 is not a position, so fmap must keep it in the nested chunk.
  Ref below = chunk({Closures::UpdateFrame(itbl(), i(7)), Closures::StopFrame(itbl())}, 99);
  Ref frame = Closures::UnderflowFrame(itbl(), below);
  // fmap reaches through the underflow frame into the chunk below, turning 7 into 17.
  Ref mapped = rts::apply(KB::fmap(Closures::Functor_GenStackFrame), RTS_FUN(plus_ten), frame);
  EXPECT_EQ(to_list(Closures::Foldable_GenStackFrame, mapped), (std::vector<int64_t>{17}));
  EXPECT_EQ(support::number<uint32_t>(Closures::ssc_stack_size(Closures::nextChunk(mapped))), 99u);
  // retFunSize 3 and the word 4 stay as they are, while the function 1 and the boxed 2 map to 11
  // and 12.
  Ref fun = Closures::RetFun(itbl(), 3, i(1), list({word(4), boxed_int(2)}));
  Ref mapped_fun = rts::apply(KB::fmap(Closures::Functor_GenStackFrame), RTS_FUN(plus_ten), fun);
  EXPECT_EQ(to_list(Closures::Foldable_GenStackFrame, mapped_fun), (std::vector<int64_t>{11, 12}));
  EXPECT_EQ(support::number<uint64_t>(Closures::retFunSize(mapped_fun)), 3u);
  // Payload field 0 is still a StackWord holding the raw 4.
  Ref first_field = rts::eval(kiv::to_vector(Closures::retFunPayload(mapped_fun))[0]);
  EXPECT_EQ(con(first_field), Closures::StackWord_con);
  EXPECT_EQ(rts::raw_field(first_field.obj(), 0), 4u);

  // No positions: the value itself, the function never called, traverse gives pure of it.
  calls = 0;
  // For StopFrame, fmap returns the same object, with equal bits. For an empty RetSmall it returns
  // a new object, so the comparison is false.
  for (Ref v : {Closures::StopFrame(itbl()), Closures::RetSmall(itbl(), KT::Nil)}) {
    EXPECT_EQ(
        rts::apply(KB::fmap(Closures::Functor_GenStackFrame), RTS_FUN(counted), v).bits == v.bits,
        con(v) == Closures::StopFrame_con);
    // traverse runs under IO here; only the StopFrame result is checked to be the input itself.
    Ref same = rts::run_io(rts::apply(Traversable::traverse(Closures::Traversable_GenStackFrame),
                                      KB::Applicative_IO, RTS_FUN(noting), v));
    if (con(v) == Closures::StopFrame_con) {
      EXPECT_EQ(same, v);
    }
  }
  Ref w = word(3);
  // fmap over a word field returns it as it is, and counted was never called by any of these maps.
  EXPECT_EQ(rts::apply(KB::fmap(Closures::Functor_GenStackField), RTS_FUN(counted), w), w);
  EXPECT_EQ(calls, 0);

  // Traversing runs the actions in visiting order, into payloads and chunks below.
  visited.clear();
  Ref stack = chunk({Closures::CatchStmFrame(itbl(), i(1), i(2)), frame,
                     Closures::RetBCO(itbl(), i(3), list({boxed_int(4)}))});
  // Building the traversal runs nothing, so visited stays empty until run_io.
  Ref action = rts::apply(Traversable::traverse(Closures::Traversable_GenStgStackClosure),
                          KB::Applicative_IO, RTS_FUN(noting), stack);
  EXPECT_TRUE(visited.empty());
  Ref rebuilt = rts::run_io(action);
  // Visits go frame by frame, fields in order, entering the chunk below (7) before the next frame.
  // The rebuilt chunk holds each result times ten and keeps size 7.
  EXPECT_EQ(visited, (std::vector<int64_t>{1, 2, 7, 3, 4}));
  EXPECT_EQ(to_list(Closures::Foldable_GenStgStackClosure, rebuilt),
            (std::vector<int64_t>{10, 20, 70, 30, 40}));
  EXPECT_EQ(support::number<uint32_t>(Closures::ssc_stack_size(rebuilt)), 7u);
}

// A monoid of texts whose operations write their structure: mappend a b is "(a.b)", mempty "e",
// mconcat "[x,y]".
std::string text_of(Ref s) { return kiv::to_string(s); }
// Serves as both the semigroup append and mappend, writing the two sides joined by a dot inside
// parentheses.
Ref structure_append(Ref a, Ref b) {
  return kiv::make_string("(" + text_of(a) + "." + text_of(b) + ")");
}
// Serves as mconcat, giving [f1,e,f2] for three elements; a comma precedes every element after the
// first.
Ref structure_concat(Ref xs) {
  std::string out = "[";
  for (Ref x : kiv::to_vector(xs)) out += (out.size() > 1 ? "," : "") + text_of(x);
  return kiv::make_string(out + "]");
}
// These fill the remaining Semigroup slots, and a panic shows that a fold reached one.
Ref unused(Ref, Ref, Ref) { rts::panic("not used"); }
Ref unused2(Ref) { rts::panic("not used"); }
Ref structure_monoid() {
  // The semigroup's append is structure_append; the monoid repeats it as mappend, with "e" as
  // mempty and structure_concat as mconcat.
  Ref semigroup = rts::construct(&KB::C_Semigroup_info.info, 1, RTS_FUN(structure_append),
                                 RTS_FUN(unused2), RTS_FUN(unused));
  return rts::construct(&KB::C_Monoid_info.info, 1, semigroup, kiv::make_string("e"),
                        RTS_FUN(structure_append), RTS_FUN(structure_concat));
}
// Maps a position n to the text fn, e.g. 8 to f8.
Ref named(Ref x) { return kiv::make_string("f" + std::to_string(kiv::to_int(x))); }

TEST(StackInstances, FoldMapJoinsFieldsToTheRightAndListsWithMconcat) {
  Ref monoid = structure_monoid();
  Ref payload = list({boxed_int(1), word(0), boxed_int(2)});
  struct {
    Ref foldable, value;
    std::string lazy, strict;
  } cases[] = {
      {Closures::Foldable_GenStackField, boxed_int(8), "f8", "(e.f8)"},
      {Closures::Foldable_GenStackField, word(8), "e", "e"},
      {Closures::Foldable_GenStackFrame, Closures::CatchStmFrame(itbl(), i(1), i(2)), "(f1.f2)",
       "((e.f1).f2)"},
      {Closures::Foldable_GenStackFrame, Closures::RetBCO(itbl(), i(5), payload), "(f5.[f1,e,f2])",
       "(((e.f5).f1).f2)"},
      {Closures::Foldable_GenStackFrame, Closures::RetSmall(itbl(), payload), "[f1,e,f2]",
       "((e.f1).f2)"},
      {Closures::Foldable_GenStgStackClosure,
       chunk({Closures::UpdateFrame(itbl(), i(3)), Closures::RetSmall(itbl(), payload)}),
       "[f3,[f1,e,f2]]", "(((e.f3).f1).f2)"},
  };
  // Lazy foldMap joins fixed fields with mappend and lists with mconcat, and a word field gives e:
  // RetBCO(5, payload) reads (f5.[f1,e,f2]). foldMap' folds left from mempty and skips words,
  // giving (((e.f5).f1).f2).
  for (auto& c : cases) {
    EXPECT_EQ(text_of(rts::apply(Foldable::foldMap(c.foldable), monoid, RTS_FUN(named), c.value)),
              c.lazy);
    EXPECT_EQ(text_of(rts::apply(Foldable::foldMap_p(c.foldable), monoid, RTS_FUN(named), c.value)),
              c.strict);
  }
}

TEST(StackInstances, PointernessShowsItsNameAndALargeBitmapKeepsItsFields) {
  namespace Decode = Kiv::Exts::Stack::Decode;
  // Nullary constructors get no parentheses, even at precedence 11.
  EXPECT_EQ(show(Decode::Show_Pointerness, Decode::Pointer, 11), "Pointer");
  EXPECT_EQ(show(Decode::Show_Pointerness, Decode::NonPointer, 0), "NonPointer");
  EXPECT_EQ(
      show(Show::Show_List(Decode::Show_Pointerness), list({Decode::NonPointer, Decode::Pointer})),
      "[NonPointer,Pointer]");
  // Static storage keeps the words valid while the bitmap Ref points at them.
  static const Word bits[2] = {1, 2};
  // A size of 65 bits needs two words; the accessors return the size and the same pointer
  // unchanged.
  Ref bitmap = Decode::LargeBitmap(kiv::make_word(65), KI::Ptr(reinterpret_cast<rts::Addr>(bits)));
  EXPECT_EQ(kiv::to_word(Decode::largeBitmapSize(bitmap)), 65u);
  EXPECT_EQ(support::number<const Word*>(Decode::largebitmapWords(bitmap)), bits);
}

}  // namespace
