// The closure type and its enumerations: textual forms, generic representations and metadata,
// and the field selectors with their failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Types.hpp"
#include "support.hpp"

namespace {

using namespace support;
namespace KB = Kiv::Internal::Base;
namespace Ex = Kiv::Internal::Exception;
namespace Generics = Kiv::Internal::Generics;
namespace KT = Kiv::Types;
namespace ClosureTypes = Kiv::Exts::Heap::ClosureTypes;
namespace KI = Kiv::Internal::Types;

// ---- Fixtures: one value of every constructor, over Int ----------------------------------------

Ref itbl() {
  return InfoTableTypes::StgInfoTable(KB::Nothing, KI::W32_h(1), KI::W32_h(2),
                                      ClosureTypes::CONSTR_1_1, KI::W32_h(3), KB::Nothing);
}
// A nested record field is shown at precedence 0, so the info table appears without parentheses
// inside every closure's text.
const std::string I =
    "StgInfoTable {entry = Nothing, ptrs = 1, nptrs = 2, tipe = CONSTR_1_1, srtlen = 3, "
    "code = Nothing}";
Ref i(int64_t n) { return kiv::make_int(n); }
// Both list helpers build a list of boxed numbers, Int for pointer fields and Word for raw words,
// matching the Int instance the tests show with.
Ref ints(std::vector<int64_t> v) { return kiv::make_list(v, kiv::make_int); }
Ref words(std::vector<uint64_t> v) { return kiv::make_list(v, kiv::make_word); }

// Holds one constructor's value, its exact text and the L/R route that Generic's from must take to
// reach that constructor.
struct Fixture {
  Ref value;
  std::string text;  // at precedence 0
  std::string path;  // of the generic representation, L and R outermost first
};

// Built inside each test: references live on the stack.
std::vector<std::function<Fixture()>> fixtures() {  // ref-container-ok: makers capture nothing
  // The makers follow the declaration order of GenClosure's 30 constructors: maker i builds
  // constructor number i + 1, and the tests below index this list that way. Paths come from a sum
  // split at its middle. For example, 30 splits into 15 and 15, the left 15 into 7 and 8, the 7
  // into 3 and 4, and the 3 into 1 and 2. So the first constructor is LLLL and the next two are
  // LLLRL and LLLRR.
  return {
      [] {
        // The package text holds a quote, so its shown form escapes it, and the empty name shows
        // as a pair of quotes.
        return Fixture{
            Closures::ConstrClosure(itbl(), ints({1, 2}), words({3}), kiv::make_string("p\"q"),
                                    kiv::make_string("M"), kiv::make_string("")),
            "ConstrClosure {info = " + I +
                ", ptrArgs = [1,2], dataArgs = [3], pkg = \"p\\\"q\", modl = \"M\", "
                "name = \"\"}",
            "LLLL"};
      },
      [] {
        return Fixture{Closures::FunClosure(itbl(), ints({}), words({})),
                       "FunClosure {info = " + I + ", ptrArgs = [], dataArgs = []}", "LLLRL"};
      },
      [] {
        return Fixture{Closures::ThunkClosure(itbl(), ints({5}), words({6, 7})),
                       "ThunkClosure {info = " + I + ", ptrArgs = [5], dataArgs = [6,7]}", "LLLRR"};
      },
      [] {
        return Fixture{Closures::SelectorClosure(itbl(), i(8)),
                       "SelectorClosure {info = " + I + ", selectee = 8}", "LLRLL"};
      },
      [] {
        return Fixture{
            Closures::PAPClosure(itbl(), 2, 1, i(9), ints({10})),
            "PAPClosure {info = " + I + ", arity = 2, n_args = 1, fun = 9, payload = [10]}",
            "LLRLR"};
      },
      [] {
        // n_args holds the largest 32-bit value and shows unsigned; fun = -1 needs no parentheses
        // because record fields are shown at precedence 0.
        return Fixture{Closures::APClosure(itbl(), 0, 4294967295u, i(-1), ints({1, -2})),
                       "APClosure {info = " + I +
                           ", arity = 0, n_args = 4294967295, fun = -1, payload = [1,-2]}",
                       "LLRRL"};
      },
      [] {
        return Fixture{Closures::APStackClosure(itbl(), i(3), ints({})),
                       "APStackClosure {info = " + I + ", fun = 3, payload = []}", "LLRRR"};
      },
      [] {
        return Fixture{Closures::IndClosure(itbl(), i(4)),
                       "IndClosure {info = " + I + ", indirectee = 4}", "LRLLL"};
      },
      [] {
        return Fixture{Closures::BCOClosure(itbl(), i(1), i(2), i(3), 4, 5, words({6})),
                       "BCOClosure {info = " + I +
                           ", instrs = 1, literals = 2, bcoptrs = 3, arity = 4, size = 5, "
                           "bitmap = [6]}",
                       "LRLLR"};
      },
      [] {
        return Fixture{Closures::BlackholeClosure(itbl(), i(7)),
                       "BlackholeClosure {info = " + I + ", indirectee = 7}", "LRLRL"};
      },
      [] {
        // bytes holds the largest 64-bit value, which must show unsigned rather than as -1.
        return Fixture{
            Closures::ArrWordsClosure(itbl(), UINT64_MAX, words({1, 2})),
            "ArrWordsClosure {info = " + I + ", bytes = 18446744073709551615, arrWords = [1,2]}",
            "LRLRR"};
      },
      [] {
        return Fixture{
            Closures::MutArrClosure(itbl(), 2, 3, ints({1, 2})),
            "MutArrClosure {info = " + I + ", mccPtrs = 2, mccSize = 3, mccPayload = [1,2]}",
            "LRRLL"};
      },
      [] {
        return Fixture{Closures::SmallMutArrClosure(itbl(), 1, ints({5})),
                       "SmallMutArrClosure {info = " + I + ", mccPtrs = 1, mccPayload = [5]}",
                       "LRRLR"};
      },
      [] {
        return Fixture{Closures::MVarClosure(itbl(), i(1), i(2), i(3)),
                       "MVarClosure {info = " + I + ", queueHead = 1, queueTail = 2, value = 3}",
                       "LRRRL"};
      },
      [] {
        return Fixture{Closures::IOPortClosure(itbl(), i(1), i(2), i(3)),
                       "IOPortClosure {info = " + I + ", queueHead = 1, queueTail = 2, value = 3}",
                       "LRRRR"};
      },
      [] {
        return Fixture{Closures::MutVarClosure(itbl(), i(4)),
                       "MutVarClosure {info = " + I + ", var = 4}", "RLLL"};
      },
      [] {
        return Fixture{Closures::BlockingQueueClosure(itbl(), i(1), i(2), i(3), i(4)),
                       "BlockingQueueClosure {info = " + I +
                           ", link = 1, blackHole = 2, owner = 3, queue = 4}",
                       "RLLRL"};
      },
      [] {
        // weakLink's negative number sits inside Just, whose argument is shown at precedence 11,
        // so it gains parentheses, unlike the bare -1 of the AP fixture.
        return Fixture{Closures::WeakClosure(itbl(), i(1), i(2), i(3), i(4), KB::Just(i(-5))),
                       "WeakClosure {info = " + I +
                           ", cfinalizers = 1, key = 2, value = 3, finalizer = 4, "
                           "weakLink = Just (-5)}",
                       "RLLRR"};
      },
      [] {
        // A list of one known flag and one unknown flag numbered 32; the unknown one shows its
        // number after the constructor name.
        Ref flags =
            kiv::make_list({Closures::TsoLocked, Closures::TsoFlagsUnknownValue(KI::W32_h(32))});
        // The prof argument Just(Nothing) is shown as Just (StgTSOProfInfo {cccs = Nothing}), so
        // its inner Nothing appears inside an StgTSOProfInfo record.
        return Fixture{
            Closures::TSOClosure(itbl(), i(1), i(2), i(3), i(4), i(5), i(6), KB::Nothing,
                                 Closures::ThreadRunKiv, Closures::BlockedOnMVar, flags, UINT64_MAX,
                                 0, 1, -100, 4096, KB::Just(KB::Nothing)),
            "TSOClosure {info = " + I +
                ", link = 1, global_link = 2, tsoStack = 3, trec = 4, blocked_exceptions = 5, "
                "bq = 6, thread_label = Nothing, what_next = ThreadRunKiv, why_blocked = "
                "BlockedOnMVar, flags = [TsoLocked,TsoFlagsUnknownValue 32], threadId = "
                "18446744073709551615, saved_errno = 0, tso_dirty = 1, alloc_limit = -100, "
                "tot_stack_size = 4096, prof = Just (StgTSOProfInfo {cccs = Nothing})}",
            "RLRLL"};
      },
      [] {
        return Fixture{Closures::StackClosure(itbl(), 1024, 1, 255),
                       "StackClosure {info = " + I +
                           ", stack_size = 1024, stack_dirty = 1, stack_marking = 255}",
                       "RLRLR"};
      },
      [] {
        return Fixture{Closures::IntClosure(Closures::PInt, -5),
                       "IntClosure {ptipe = PInt, intVal = -5}", "RLRRL"};
      },
      [] {
        return Fixture{Closures::WordClosure(Closures::PWord, 5),
                       "WordClosure {ptipe = PWord, wordVal = 5}", "RLRRR"};
      },
      [] {
        return Fixture{Closures::Int64Closure(Closures::PInt64, -6),
                       "Int64Closure {ptipe = PInt64, int64Val = -6}", "RRLLL"};
      },
      [] {
        return Fixture{Closures::Word64Closure(Closures::PWord64, 6),
                       "Word64Closure {ptipe = PWord64, word64Val = 6}", "RRLLR"};
      },
      [] {
        // An address shows as 0x followed by sixteen hex digits, zero-padded, unlike a Box's
        // address.
        return Fixture{Closures::AddrClosure(Closures::PAddr, reinterpret_cast<rts::Addr>(0xff)),
                       "AddrClosure {ptipe = PAddr, addrVal = 0x00000000000000ff}", "RRLRL"};
      },
      [] {
        return Fixture{Closures::FloatClosure(Closures::PFloat, -0.5f),
                       "FloatClosure {ptipe = PFloat, floatVal = -0.5}", "RRLRR"};
      },
      [] {
        // A whole Double keeps its trailing .0 in the text.
        return Fixture{Closures::DoubleClosure(Closures::PDouble, -2.0),
                       "DoubleClosure {ptipe = PDouble, doubleVal = -2.0}", "RRRLL"};
      },
      [] {
        return Fixture{Closures::OtherClosure(itbl(), ints({1}), words({2})),
                       "OtherClosure {info = " + I + ", hvalues = [1], rawWords = [2]}", "RRRLR"};
      },
      [] {
        return Fixture{Closures::UnsupportedClosure(itbl()),
                       "UnsupportedClosure {info = " + I + "}", "RRRRL"};
      },
      [] {
        return Fixture{Closures::UnknownTypeWordSizedPrimitive(42),
                       "UnknownTypeWordSizedPrimitive {wordVal = 42}", "RRRRR"};
      },
  };
}

// The Show dictionary of GenClosure over Int, used for every fixture's text.
Ref show_int_closure() { return Closures::Show_GenClosure(Show::Show_Int); }

// Evaluates first, so a thunk is replaced by the object whose info pointer is compared.
const rts::Info* info_of(Ref x) { return rts::eval(x).obj()->info_relaxed(); }

// The path of a generic representation: below the type's M1, L1 and R1 down to the
// constructor's M1.
std::string path_of(Ref rep) {
  // Collects one letter for each sum node passed on the way down.
  std::string p;
  // Field 0 of the datatype's outer M1 is the top of the sum.
  Ref x = rts::field(rts::eval(rep).obj(), 0);
  for (;;) {
    // Each sum node may be a thunk, so it is evaluated before its info pointer and constructor
    // number are read.
    x = rts::eval(x);
    unsigned k = rts::con_number(x);
    // A node counts as L or R only when both its info pointer and its constructor number match;
    // anything else is the constructor's M1, where the path ends.
    if (info_of(x) == &Generics::L1_info.info && k == Generics::L1_con) {
      p += 'L';
    } else if (info_of(x) == &Generics::R1_info.info && k == Generics::R1_con) {
      p += 'R';
    } else {
      return p;
    }
    x = rts::field(x.obj(), 0);
  }
}

// The shape of the product under a constructor's M1: fields numbered from 1, "*" joining.
void shape_into(Ref rep, std::string& out, int& n) {
  rep = rts::eval(rep);
  if (info_of(rep) == &Generics::op_colon_star_colon_info.info) {
    out += '(';
    shape_into(rts::field(rep.obj(), 0), out, n);
    out += '*';
    shape_into(rts::field(rep.obj(), 1), out, n);
    out += ')';
  } else {
    // Any node that is not a product is a field, including a constructor with a single field,
    // which gives just "1".
    out += std::to_string(++n);
  }
}
// Starting below the datatype's M1, this follows field 0 through the L1/R1 chain until it reaches
// the constructor's M1, then returns that M1's content, the product of the fields.
Ref product_of(Ref rep) {
  Ref x = rts::field(rts::eval(rep).obj(), 0);
  while (info_of(rts::eval(x)) != &Generics::M1_info.info) x = rts::field(rts::eval(x).obj(), 0);
  return rts::field(rts::eval(x).obj(), 0);
}

// Checks both the shown text and the round trip through Generic, one constructor at a time.
TEST(Closures, EveryConstructorShowsItsExactTextAndKeepsItThroughItsGenericRepresentation) {
  Ref shows = show_int_closure();
  for (const auto& make : fixtures()) {
    Fixture f = make();
    // The trace names the fixture in any failure message, since the loop runs over 30 of them.
    SCOPED_TRACE(f.text);
    EXPECT_EQ(show(shows, f.value), f.text);
    // Only UnsupportedClosure is checked at other precedences: a record is wrapped in parentheses
    // from precedence 11 and left bare at 10.
    if (con(f.value) != Closures::UnsupportedClosure_con) continue;
    EXPECT_EQ(show(shows, f.value, 11), "(" + f.text + ")");
    EXPECT_EQ(show(shows, f.value, 10), f.text);
  }
  for (const auto& make : fixtures()) {
    Fixture f = make();
    SCOPED_TRACE(f.text);
    // from must take the fixture's path, and to must rebuild the same constructor with the same
    // text.
    Ref rep = rts::apply(Generics::from(Closures::Generic_GenClosure), f.value);
    EXPECT_EQ(path_of(rep), f.path);
    Ref back = rts::apply(Generics::to(Closures::Generic_GenClosure), rep);
    EXPECT_EQ(con(back), con(f.value));
    EXPECT_EQ(show(shows, back), f.text) << "to . from is the identity";
  }
  // show is showsPrec 0 with nothing after it; showList joins with "," and no blank.
  Fixture a = fixtures()[29](), b = fixtures()[20]();
  // Pairs constructor 30 with constructor 21 (IntClosure) to check show and showList.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(shows), a.value)), a.text);
  // showList puts the given tail, here "!", after the closing bracket.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(shows), kiv::make_list({a.value, b.value}),
                                      kiv::make_string("!"))),
            "[" + a.text + "," + b.text + "]!");
}

// Fields of a constructor form a product split at its middle. For example, PAP's 5 fields split
// into 2 and 3, the 3 into 1 and 2, giving ((1*2)*(3*(4*5))); TSO's 17 split into 8 and 9.
TEST(Closures, ProductsSplitAtTheMiddleAndTheMetadataNamesEveryField) {
  struct Case {
    size_t fixture;
    std::string shape;
  } cases[] = {
      {3, "(1*2)"},
      {4, "((1*2)*(3*(4*5)))"},
      {0, "((1*(2*3))*(4*(5*6)))"},
      {19, "((1*2)*(3*4))"},
      {18, "((((1*2)*(3*4))*((5*6)*(7*8)))*(((9*10)*(11*12))*((13*14)*(15*(16*17)))))"},
      {28, "1"},
  };
  // Each case takes the fixture at that index in the list, the first field counting as 1.
  for (const Case& c : cases) {
    Ref rep =
        rts::apply(Generics::from(Closures::Generic_GenClosure), fixtures()[c.fixture]().value);
    std::string shape;
    int n = 0;
    // n starts at 0 for each case, so leaves are numbered from 1 again.
    shape_into(product_of(rep), shape, n);
    EXPECT_EQ(shape, c.shape) << c.fixture;
  }

  // MetaData name module package newtype [MetaCons name fixity record [MetaSel ...]]
  auto field = [](Ref r, unsigned i) { return rts::field(rts::eval(r).obj(), i); };
  // The datatype metadata: field 0 its name, 1 its module, 2 its package, 3 the newtype flag, 4
  // the list of constructor metadata.
  Ref meta = rts::eval(Closures::Generic_GenClosure_meta);
  EXPECT_EQ(kiv::to_string(field(meta, 0)), "GenClosure");
  EXPECT_EQ(kiv::to_string(field(meta, 1)), "Kiv.Exts.Heap.Closures");
  EXPECT_EQ(kiv::to_string(field(meta, 2)), "kiv-introspect");
  EXPECT_FALSE(kiv::to_bool(field(meta, 3)));
  kiv::RefVector cons = kiv::to_vector(field(meta, 4));
  // One entry per constructor, in the same order as the fixtures.
  ASSERT_EQ(cons.size(), 30u);
  // con and field are indexes from 0: constructor 18 is TSOClosure, whose field 11 is threadId,
  // and constructor 20 is IntClosure.
  struct Sel {
    size_t con, field;
    const char* name;
    unsigned strictness, decided;
  } sels[] = {
      {18, 11, "threadId", Generics::SourceStrict_con, Generics::DecidedUnpack_con},
      {18, 16, "prof", Generics::SourceStrict_con, Generics::DecidedStrict_con},
      {20, 0, "ptipe", Generics::NoSourceStrictness_con, Generics::DecidedLazy_con},
      {20, 1, "intVal", Generics::SourceStrict_con, Generics::DecidedUnpack_con},
      {0, 3, "pkg", Generics::SourceStrict_con, Generics::DecidedStrict_con},
  };
  // In each constructor's metadata, field 1 is its fixity, field 2 the record flag and field 3 its
  // selectors. In each selector, field 0 wraps the name, which is read from that wrapper's field
  // 0. Fields 2 and 3 are the source and decided strictness.
  for (const Sel& s : sels) {
    Ref k = cons[s.con];
    EXPECT_TRUE(kiv::to_bool(field(k, 2))) << "every constructor is a record";
    EXPECT_EQ(con(field(k, 1)), Generics::Prefix_con);
    Ref sel = kiv::to_vector(field(k, 3))[s.field];
    EXPECT_EQ(kiv::to_string(rts::field(rts::eval(field(sel, 0)).obj(), 0)), s.name);
    EXPECT_EQ(con(field(sel, 2)), s.strictness) << s.name;
    EXPECT_EQ(con(field(sel, 3)), s.decided) << s.name;
  }
  // The last entry, index 29, names the last constructor, matching the last fixture.
  EXPECT_EQ(kiv::to_string(field(cons[29], 0)), "UnknownTypeWordSizedPrimitive");
}

// A Box shows its object's address, and the tag only when it is not 0.
TEST(Closures, ABoxShowsTheAddressOfItsObjectAndItsTag) {
  // Outside the range of the static small boxes, so two boxes of it are two objects.
  Ref x = i(100001);
  for (unsigned tag : {0u, 1u, 2u}) {
    // The same object under tags 0, 1 and 2.
    Ref r = Ref::make(x.obj(), tag);
    char expected[40];
    // The expected address drops the low three bits the tag lives in and is printed in lowercase
    // hex without padding.
    std::snprintf(expected, sizeof expected, "0x%lx", static_cast<unsigned long>(x.bits & ~7ul));
    std::string text = expected;
    // Tag 0 adds nothing; any other tag is appended after a slash.
    if (tag > 0) text += "/" + std::to_string(tag);
    EXPECT_EQ(show(Closures::Show_Box, Closures::asBox(r), 11), text);
  }
  // The digits it needs, no leading zeros; the same address is told from a box of it.
  Ref small = Closures::asBox(Ref{0x10});
  EXPECT_EQ(show(Closures::Show_Box, small), "0x10");
  // Boxes compare by their object's address: the same object under tag 3 is equal, and a
  // separately built Int of the same value is not.
  EXPECT_TRUE(kiv::to_bool(Closures::areBoxesEqual(
      Closures::asBox(x), Closures::asBox(Ref::make(x.obj(), 3)), World{})));
  EXPECT_FALSE(kiv::to_bool(
      Closures::areBoxesEqual(Closures::asBox(x), Closures::asBox(i(100001)), World{})));
  // A boxed Int occupies its header word and one payload word, plus the profiling words when that
  // build has them.
  EXPECT_EQ(kiv::to_int(Closures::closureSize(Closures::asBox(x))), 2 + int64_t(rts::kProfWords));
}

// ---- Selectors ----------------------------------------------------------------------------------

using Selector = Ref (*)(Ref);

// Every record selector is checked on a value that has its field and one that lacks it, covering
// GenClosure, the stack frames and the stack chunk.
TEST(Closures, EverySelectorGivesItsFieldAndNamesItWhenTheConstructorHasNone) {
  rts::RefVector values;
  for (const auto& make : fixtures()) values.push_back(make().value);
  // Maps a constructor number, counting from 1, to its fixture value.
  auto k = [&](unsigned number) { return values[number - 1]; };
  Ref field_info = itbl();
  // A chunk of stack_size 7 with no frames; its info table is reused from the closure fixtures.
  Ref chunk = Closures::GenStgStackClosure(field_info, 7, KT::Nil);
  Ref payload = kiv::make_list({Closures::StackWord(1), Closures::StackBox(i(2))});
  Ref update = Closures::UpdateFrame(field_info, i(1)),
      catch_ = Closures::CatchFrame(field_info, i(2)),
      catch_stm = Closures::CatchStmFrame(field_info, i(3), i(4)),
      catch_retry = Closures::CatchRetryFrame(field_info, 1, i(5), i(6)),
      atomically = Closures::AtomicallyFrame(field_info, i(7), i(8)),
      underflow = Closures::UnderflowFrame(field_info, chunk),
      stop = Closures::StopFrame(field_info), ret_small = Closures::RetSmall(field_info, payload),
      ret_big = Closures::RetBig(field_info, payload),
      ret_fun = Closures::RetFun(field_info, 3, i(9), payload),
      ret_bco = Closures::RetBCO(field_info, i(10), payload);
  // has is a value whose constructor has the field; lacks is one that does not. A null lacks marks
  // a selector where this test has no value without the field, so the failure check is skipped.
  struct Case {
    Selector sel;
    const char* name;
    Ref has, lacks;
  } cases[] = {
      {Closures::info, "info", k(Closures::OtherClosure_con), k(Closures::IntClosure_con)},
      {Closures::ptrArgs, "ptrArgs", k(Closures::ThunkClosure_con), k(Closures::PAPClosure_con)},
      {Closures::dataArgs, "dataArgs", k(Closures::FunClosure_con), k(Closures::OtherClosure_con)},
      {Closures::pkg, "pkg", k(Closures::ConstrClosure_con), k(Closures::FunClosure_con)},
      {Closures::modl, "modl", k(Closures::ConstrClosure_con), k(Closures::ThunkClosure_con)},
      {Closures::name, "name", k(Closures::ConstrClosure_con), k(Closures::UnsupportedClosure_con)},
      {Closures::selectee, "selectee", k(Closures::SelectorClosure_con),
       k(Closures::IndClosure_con)},
      {Closures::arity, "arity", k(Closures::BCOClosure_con), k(Closures::FunClosure_con)},
      {Closures::n_args, "n_args", k(Closures::APClosure_con), k(Closures::BCOClosure_con)},
      {Closures::fun, "fun", k(Closures::APStackClosure_con), k(Closures::FunClosure_con)},
      {Closures::payload, "payload", k(Closures::APStackClosure_con),
       k(Closures::ConstrClosure_con)},
      {Closures::indirectee, "indirectee", k(Closures::BlackholeClosure_con),
       k(Closures::SelectorClosure_con)},
      {Closures::instrs, "instrs", k(Closures::BCOClosure_con), k(Closures::APClosure_con)},
      {Closures::literals, "literals", k(Closures::BCOClosure_con), k(Closures::APClosure_con)},
      {Closures::bcoptrs, "bcoptrs", k(Closures::BCOClosure_con), k(Closures::APClosure_con)},
      {Closures::size, "size", k(Closures::BCOClosure_con), k(Closures::StackClosure_con)},
      {Closures::bitmap, "bitmap", k(Closures::BCOClosure_con), k(Closures::ArrWordsClosure_con)},
      {Closures::bytes, "bytes", k(Closures::ArrWordsClosure_con), k(Closures::MutArrClosure_con)},
      {Closures::arrWords, "arrWords", k(Closures::ArrWordsClosure_con),
       k(Closures::OtherClosure_con)},
      {Closures::mccPtrs, "mccPtrs", k(Closures::SmallMutArrClosure_con),
       k(Closures::ArrWordsClosure_con)},
      {Closures::mccSize, "mccSize", k(Closures::MutArrClosure_con),
       k(Closures::SmallMutArrClosure_con)},
      {Closures::mccPayload, "mccPayload", k(Closures::SmallMutArrClosure_con),
       k(Closures::OtherClosure_con)},
      {Closures::queueHead, "queueHead", k(Closures::IOPortClosure_con),
       k(Closures::BlockingQueueClosure_con)},
      {Closures::queueTail, "queueTail", k(Closures::MVarClosure_con),
       k(Closures::BlockingQueueClosure_con)},
      {Closures::value, "value", k(Closures::WeakClosure_con), k(Closures::MutVarClosure_con)},
      {Closures::var, "var", k(Closures::MutVarClosure_con), k(Closures::MVarClosure_con)},
      {Closures::link, "link", k(Closures::TSOClosure_con), k(Closures::WeakClosure_con)},
      {Closures::blackHole, "blackHole", k(Closures::BlockingQueueClosure_con),
       k(Closures::BlackholeClosure_con)},
      {Closures::owner, "owner", k(Closures::BlockingQueueClosure_con),
       k(Closures::TSOClosure_con)},
      {Closures::queue, "queue", k(Closures::BlockingQueueClosure_con),
       k(Closures::MVarClosure_con)},
      {Closures::cfinalizers, "cfinalizers", k(Closures::WeakClosure_con),
       k(Closures::MutVarClosure_con)},
      {Closures::key, "key", k(Closures::WeakClosure_con), k(Closures::MVarClosure_con)},
      {Closures::finalizer, "finalizer", k(Closures::WeakClosure_con),
       k(Closures::MVarClosure_con)},
      {Closures::weakLink, "weakLink", k(Closures::WeakClosure_con), k(Closures::TSOClosure_con)},
      {Closures::global_link, "global_link", k(Closures::TSOClosure_con),
       k(Closures::BlockingQueueClosure_con)},
      {Closures::tsoStack, "tsoStack", k(Closures::TSOClosure_con), k(Closures::StackClosure_con)},
      {Closures::trec, "trec", k(Closures::TSOClosure_con), k(Closures::StackClosure_con)},
      {Closures::blocked_exceptions, "blocked_exceptions", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::bq, "bq", k(Closures::TSOClosure_con), k(Closures::BlockingQueueClosure_con)},
      {Closures::thread_label, "thread_label", k(Closures::TSOClosure_con),
       k(Closures::WeakClosure_con)},
      {Closures::what_next, "what_next", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::why_blocked, "why_blocked", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::flags, "flags", k(Closures::TSOClosure_con), k(Closures::StackClosure_con)},
      {Closures::threadId, "threadId", k(Closures::TSOClosure_con), k(Closures::StackClosure_con)},
      {Closures::saved_errno, "saved_errno", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::tso_dirty, "tso_dirty", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::alloc_limit, "alloc_limit", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::tot_stack_size, "tot_stack_size", k(Closures::TSOClosure_con),
       k(Closures::StackClosure_con)},
      {Closures::prof, "prof", k(Closures::TSOClosure_con), k(Closures::StackClosure_con)},
      {Closures::stack_size, "stack_size", k(Closures::StackClosure_con),
       k(Closures::TSOClosure_con)},
      {Closures::stack_dirty, "stack_dirty", k(Closures::StackClosure_con),
       k(Closures::TSOClosure_con)},
      {Closures::stack_marking, "stack_marking", k(Closures::StackClosure_con),
       k(Closures::TSOClosure_con)},
      {Closures::ptipe, "ptipe", k(Closures::DoubleClosure_con),
       k(Closures::UnknownTypeWordSizedPrimitive_con)},
      {Closures::intVal, "intVal", k(Closures::IntClosure_con), k(Closures::WordClosure_con)},
      {Closures::wordVal, "wordVal", k(Closures::UnknownTypeWordSizedPrimitive_con),
       k(Closures::IntClosure_con)},
      {Closures::int64Val, "int64Val", k(Closures::Int64Closure_con),
       k(Closures::Word64Closure_con)},
      {Closures::word64Val, "word64Val", k(Closures::Word64Closure_con),
       k(Closures::Int64Closure_con)},
      {Closures::addrVal, "addrVal", k(Closures::AddrClosure_con), k(Closures::WordClosure_con)},
      {Closures::floatVal, "floatVal", k(Closures::FloatClosure_con),
       k(Closures::DoubleClosure_con)},
      {Closures::doubleVal, "doubleVal", k(Closures::DoubleClosure_con),
       k(Closures::FloatClosure_con)},
      {Closures::hvalues, "hvalues", k(Closures::OtherClosure_con), k(Closures::ConstrClosure_con)},
      {Closures::rawWords, "rawWords", k(Closures::OtherClosure_con),
       k(Closures::ArrWordsClosure_con)},
      // The stack types.
      {Closures::info_tbl, "info_tbl", stop, Ref{0}},
      {Closures::updatee, "updatee", update, stop},
      {Closures::handler, "handler", catch_stm, update},
      {Closures::catchFrameCode, "catchFrameCode", catch_stm, catch_},
      {Closures::running_alt_code, "running_alt_code", catch_retry, stop},
      {Closures::first_code, "first_code", catch_retry, atomically},
      {Closures::alt_code, "alt_code", catch_retry, stop},
      {Closures::atomicallyFrameCode, "atomicallyFrameCode", atomically, catch_retry},
      {Closures::result, "result", atomically, stop},
      {Closures::nextChunk, "nextChunk", underflow, stop},
      {Closures::stack_payload, "stack_payload", ret_big, ret_fun},
      {Closures::retFunSize, "retFunSize", ret_fun, ret_small},
      {Closures::retFunFun, "retFunFun", ret_fun, ret_bco},
      {Closures::retFunPayload, "retFunPayload", ret_fun, ret_big},
      {Closures::bco, "bco", ret_bco, ret_fun},
      {Closures::bcoArgs, "bcoArgs", ret_bco, stop},
      {Closures::ssc_info, "ssc_info", chunk, Ref{0}},
      {Closures::ssc_stack_size, "ssc_stack_size", chunk, Ref{0}},
      {Closures::ssc_stack, "ssc_stack", chunk, Ref{0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is forced too, so a field that would fail only when evaluated would also be
    // caught; raised gives an empty text when nothing is raised.
    EXPECT_EQ(raised([&] { (void)rts::eval(c.sel(c.has)); }), "");
    if (!c.lacks.null()) {
      // The selector is not forced here, so the failure must come from applying the selector
      // itself, and its text ends with the field's name.
      EXPECT_EQ(raised([&] { (void)c.sel(c.lacks); }),
                std::string("No match in record selector ") + c.name);
    }
  }
  // The failure is the record-selector error's own type, as a hand-written selector raises it.
  try {
    (void)Closures::bcoArgs(stop);
    ADD_FAILURE() << "bcoArgs of a stop frame";
  } catch (const kiv::LangException& e) {
    // The caught value is wrapped as SomeException so that fromException can test its type: Just
    // means it is a RecSelError.
    Ref se = Ex::some_exception(e.value());
    EXPECT_EQ(rts::eval(rts::apply(Ex::fromException(Ex::Exception_RecSelError), se)).tag(),
              KB::Just_con);
  }
  // Each constructor gives its own occurrence of a shared field; unboxed fields come boxed.
  EXPECT_EQ(kiv::to_word(Closures::wordVal(k(Closures::WordClosure_con))), 5u);
  EXPECT_EQ(kiv::to_word(Closures::wordVal(k(Closures::UnknownTypeWordSizedPrimitive_con))), 42u);
  EXPECT_EQ(kiv::to_int(Closures::value(k(Closures::MVarClosure_con))), 3);
  EXPECT_EQ(kiv::to_int(Closures::link(k(Closures::BlockingQueueClosure_con))), 1);
  // Unboxed fields such as arity, alloc_limit and stack_marking come back boxed at their own
  // widths, so -100 and 255 keep their values.
  EXPECT_EQ(number<uint32_t>(Closures::arity(k(Closures::PAPClosure_con))), 2u);
  EXPECT_EQ(number<int64_t>(Closures::alloc_limit(k(Closures::TSOClosure_con))), -100);
  EXPECT_EQ(number<uint8_t>(Closures::stack_marking(k(Closures::StackClosure_con))), 255);
  // handler is shared by two frames in different positions: CatchFrame's only field, 2, and
  // CatchStmFrame's second field, 4.
  EXPECT_EQ(kiv::to_int(Closures::handler(catch_)), 2);
  EXPECT_EQ(kiv::to_int(Closures::handler(catch_stm)), 4);
  EXPECT_EQ(number<uint32_t>(Closures::ssc_stack_size(chunk)), 7u);
  // A selector's function value is the selector.
  EXPECT_EQ(kiv::to_int(rts::apply(Closures::selectee_closure, k(Closures::SelectorClosure_con))),
            8);
}

// ---- The enumerations ---------------------------------------------------------------------------

TEST(Enumerations, OrderIsDeclarationOrderAndUnknownValuesCompareByTheirNumbers) {
  // Builds an unknown value of an enumeration from its 16-bit number.
  auto unknown16 = [](Ref (*k)(Ref), uint16_t n) { return k(KI::W16_h(n)); };
  // expected is the sign of compare x y: -1, 0 or 1.
  struct Case {
    Ref ord, x, y;
    int expected;
  } cases[] = {
      {Closures::Ord_WhyBlocked, Closures::BlockedOnMVarRead, Closures::BlockedOnBlackHole, -1},
      {Closures::Ord_WhatNext, unknown16(Closures::WhatNextUnknownValue, 0),
       Closures::ThreadComplete, 1},
      {Closures::Ord_WhyBlocked, unknown16(Closures::WhyBlockedUnknownValue, 0),
       Closures::ThreadMigrating, 1},
      {Closures::Ord_TsoFlags, Closures::TsoFlagsUnknownValue(KI::W32_h(1)),
       Closures::TsoFlagsUnknownValue(KI::W32_h(UINT32_MAX)), -1},
      {Closures::Ord_WhyBlocked, unknown16(Closures::WhyBlockedUnknownValue, 7),
       unknown16(Closures::WhyBlockedUnknownValue, 7), 0},
      {Closures::Ord_WhyBlocked, unknown16(Closures::WhyBlockedUnknownValue, 7),
       unknown16(Closures::WhyBlockedUnknownValue, 8), -1},
      {Closures::Ord_PrimType, Closures::PDouble, Closures::PInt, 1},
  };
  // An unknown value sorts after every known constructor whatever its number, for example unknown
  // 0 after ThreadComplete. Two unknown values compare by their numbers, 7 before 8, and the
  // largest 32-bit flag stays above 1.
  for (const Case& c : cases) {
    // compare's result is reduced to its sign before it is checked against expected.
    auto o = kiv::compare(c.ord, c.x, c.y);
    EXPECT_EQ(o < 0 ? -1 : o > 0 ? 1 : 0, c.expected);
    // Field 0 of the Ord dictionary is its Eq superclass, whose equality must agree with compare
    // giving 0.
    Ref eq = rts::field(rts::eval(c.ord).obj(), 0);
    EXPECT_EQ(kiv::equal(eq, c.x, c.y), c.expected == 0);
  }
  // max gives the second argument when the first is not greater; min the first; never a copy.
  Ref unknown = unknown16(Closures::WhatNextUnknownValue, 3);
  // The unknown value is greater than ThreadKilled, so max returns that very object, checked by
  // reference.
  EXPECT_EQ(rts::apply(Kiv::Classes::max(Closures::Ord_WhatNext), unknown, Closures::ThreadKilled),
            unknown);
  Ref first = unknown16(Closures::WhatNextUnknownValue, 3);
  // first and unknown are two objects with equal values; min returns its first argument itself,
  // not the second.
  EXPECT_EQ(rts::apply(Kiv::Classes::min(Closures::Ord_WhatNext), first, unknown), first);
}

// Enumerations show without parentheses when nullary; the unknown-value constructors carry a
// number and must round-trip through Generic like the known ones.
TEST(Enumerations, TextsAndGenericPaths) {
  struct Case {
    Ref show, generic, value;
    std::string text, at11, path;
  } cases[] = {
      {Closures::Show_PrimType, Closures::Generic_PrimType, Closures::PDouble, "PDouble", "PDouble",
       "RRR"},
      {Closures::Show_PrimType, Closures::Generic_PrimType, Closures::PWord, "PWord", "PWord",
       "LRL"},
      {Closures::Show_WhatNext, Closures::Generic_WhatNext, Closures::ThreadRunKiv, "ThreadRunKiv",
       "ThreadRunKiv", "LL"},
      {Closures::Show_WhatNext, Closures::Generic_WhatNext,
       Closures::WhatNextUnknownValue(KI::W16_h(65535)), "WhatNextUnknownValue 65535",
       "(WhatNextUnknownValue 65535)", "RRR"},
      {Closures::Show_WhyBlocked, Closures::Generic_WhyBlocked, Closures::BlockedOnDelay,
       "BlockedOnDelay", "BlockedOnDelay", "LRRR"},
      {Closures::Show_WhyBlocked, Closures::Generic_WhyBlocked, Closures::BlockedOnSTM,
       "BlockedOnSTM", "BlockedOnSTM", "RLL"},
      {Closures::Show_WhyBlocked, Closures::Generic_WhyBlocked,
       Closures::WhyBlockedUnknownValue(KI::W16_h(14)), "WhyBlockedUnknownValue 14",
       "(WhyBlockedUnknownValue 14)", "RRRR"},
      {Closures::Show_TsoFlags, Closures::Generic_TsoFlags, Closures::TsoAllocLimit,
       "TsoAllocLimit", "TsoAllocLimit", "RRL"},
      {Closures::Show_TsoFlags, Closures::Generic_TsoFlags,
       Closures::TsoFlagsUnknownValue(KI::W32_h(UINT32_MAX)), "TsoFlagsUnknownValue 4294967295",
       "(TsoFlagsUnknownValue 4294967295)", "RRR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.show, c.value), c.text);
    // At precedence 11 only a constructor applied to its number gains parentheses, for example
    // (WhyBlockedUnknownValue 14).
    EXPECT_EQ(show(c.show, c.value, 11), c.at11);
    // The enumerations' generic paths, like GenClosure's, come from sums split at their middles,
    // so a last constructor such as an unknown value runs all the way right.
    Ref rep = rts::apply(Generics::from(c.generic), c.value);
    EXPECT_EQ(path_of(rep), c.path) << c.text;
    EXPECT_EQ(show(c.show, rts::apply(Generics::to(c.generic), rep)), c.text);
  }
  // showList of flags joins with commas and no blanks, as for closures, and applies no precedence
  // to each element.
  Ref flags = kiv::make_list({Closures::TsoLocked, Closures::TsoFlagsUnknownValue(KI::W32_h(32))});
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(Closures::Show_TsoFlags), flags, KT::Nil)),
            "[TsoLocked,TsoFlagsUnknownValue 32]");
}

}  // namespace
