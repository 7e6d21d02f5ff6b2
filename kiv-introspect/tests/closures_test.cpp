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
namespace CT = Kiv::Exts::Heap::ClosureTypes;
namespace KI = Kiv::Internal::Types;

// ---- Fixtures: one value of every constructor, over Int ----------------------------------------

Ref itbl() {
  return IT::StgInfoTable(KB::Nothing, KI::W32_h(1), KI::W32_h(2), CT::CONSTR_1_1, KI::W32_h(3),
                          KB::Nothing);
}
const std::string I =
    "StgInfoTable {entry = Nothing, ptrs = 1, nptrs = 2, tipe = CONSTR_1_1, srtlen = 3, "
    "code = Nothing}";
Ref i(int64_t n) { return kiv::make_int(n); }
Ref ints(std::vector<int64_t> v) { return kiv::make_list(v, kiv::make_int); }
Ref words(std::vector<uint64_t> v) { return kiv::make_list(v, kiv::make_word); }

struct Fixture {
  Ref value;
  std::string text;  // at precedence 0
  std::string path;  // of the generic representation, L and R outermost first
};

// Built inside each test: references live on the stack.
std::vector<std::function<Fixture()>> fixtures() {  // ref-container-ok: makers capture nothing
  return {
      [] {
        return Fixture{C::ConstrClosure(itbl(), ints({1, 2}), words({3}), kiv::make_string("p\"q"),
                                        kiv::make_string("M"), kiv::make_string("")),
                       "ConstrClosure {info = " + I +
                           ", ptrArgs = [1,2], dataArgs = [3], pkg = \"p\\\"q\", modl = \"M\", "
                           "name = \"\"}",
                       "LLLL"};
      },
      [] {
        return Fixture{C::FunClosure(itbl(), ints({}), words({})),
                       "FunClosure {info = " + I + ", ptrArgs = [], dataArgs = []}", "LLLRL"};
      },
      [] {
        return Fixture{C::ThunkClosure(itbl(), ints({5}), words({6, 7})),
                       "ThunkClosure {info = " + I + ", ptrArgs = [5], dataArgs = [6,7]}", "LLLRR"};
      },
      [] {
        return Fixture{C::SelectorClosure(itbl(), i(8)),
                       "SelectorClosure {info = " + I + ", selectee = 8}", "LLRLL"};
      },
      [] {
        return Fixture{
            C::PAPClosure(itbl(), 2, 1, i(9), ints({10})),
            "PAPClosure {info = " + I + ", arity = 2, n_args = 1, fun = 9, payload = [10]}",
            "LLRLR"};
      },
      [] {
        return Fixture{C::APClosure(itbl(), 0, 4294967295u, i(-1), ints({1, -2})),
                       "APClosure {info = " + I +
                           ", arity = 0, n_args = 4294967295, fun = -1, payload = [1,-2]}",
                       "LLRRL"};
      },
      [] {
        return Fixture{C::APStackClosure(itbl(), i(3), ints({})),
                       "APStackClosure {info = " + I + ", fun = 3, payload = []}", "LLRRR"};
      },
      [] {
        return Fixture{C::IndClosure(itbl(), i(4)), "IndClosure {info = " + I + ", indirectee = 4}",
                       "LRLLL"};
      },
      [] {
        return Fixture{C::BCOClosure(itbl(), i(1), i(2), i(3), 4, 5, words({6})),
                       "BCOClosure {info = " + I +
                           ", instrs = 1, literals = 2, bcoptrs = 3, arity = 4, size = 5, "
                           "bitmap = [6]}",
                       "LRLLR"};
      },
      [] {
        return Fixture{C::BlackholeClosure(itbl(), i(7)),
                       "BlackholeClosure {info = " + I + ", indirectee = 7}", "LRLRL"};
      },
      [] {
        return Fixture{
            C::ArrWordsClosure(itbl(), UINT64_MAX, words({1, 2})),
            "ArrWordsClosure {info = " + I + ", bytes = 18446744073709551615, arrWords = [1,2]}",
            "LRLRR"};
      },
      [] {
        return Fixture{
            C::MutArrClosure(itbl(), 2, 3, ints({1, 2})),
            "MutArrClosure {info = " + I + ", mccPtrs = 2, mccSize = 3, mccPayload = [1,2]}",
            "LRRLL"};
      },
      [] {
        return Fixture{C::SmallMutArrClosure(itbl(), 1, ints({5})),
                       "SmallMutArrClosure {info = " + I + ", mccPtrs = 1, mccPayload = [5]}",
                       "LRRLR"};
      },
      [] {
        return Fixture{C::MVarClosure(itbl(), i(1), i(2), i(3)),
                       "MVarClosure {info = " + I + ", queueHead = 1, queueTail = 2, value = 3}",
                       "LRRRL"};
      },
      [] {
        return Fixture{C::IOPortClosure(itbl(), i(1), i(2), i(3)),
                       "IOPortClosure {info = " + I + ", queueHead = 1, queueTail = 2, value = 3}",
                       "LRRRR"};
      },
      [] {
        return Fixture{C::MutVarClosure(itbl(), i(4)), "MutVarClosure {info = " + I + ", var = 4}",
                       "RLLL"};
      },
      [] {
        return Fixture{C::BlockingQueueClosure(itbl(), i(1), i(2), i(3), i(4)),
                       "BlockingQueueClosure {info = " + I +
                           ", link = 1, blackHole = 2, owner = 3, queue = 4}",
                       "RLLRL"};
      },
      [] {
        return Fixture{C::WeakClosure(itbl(), i(1), i(2), i(3), i(4), KB::Just(i(-5))),
                       "WeakClosure {info = " + I +
                           ", cfinalizers = 1, key = 2, value = 3, finalizer = 4, "
                           "weakLink = Just (-5)}",
                       "RLLRR"};
      },
      [] {
        Ref flags = kiv::make_list({C::TsoLocked, C::TsoFlagsUnknownValue(KI::W32_h(32))});
        return Fixture{
            C::TSOClosure(itbl(), i(1), i(2), i(3), i(4), i(5), i(6), KB::Nothing, C::ThreadRunKiv,
                          C::BlockedOnMVar, flags, UINT64_MAX, 0, 1, -100, 4096,
                          KB::Just(KB::Nothing)),
            "TSOClosure {info = " + I +
                ", link = 1, global_link = 2, tsoStack = 3, trec = 4, blocked_exceptions = 5, "
                "bq = 6, thread_label = Nothing, what_next = ThreadRunKiv, why_blocked = "
                "BlockedOnMVar, flags = [TsoLocked,TsoFlagsUnknownValue 32], threadId = "
                "18446744073709551615, saved_errno = 0, tso_dirty = 1, alloc_limit = -100, "
                "tot_stack_size = 4096, prof = Just (StgTSOProfInfo {cccs = Nothing})}",
            "RLRLL"};
      },
      [] {
        return Fixture{C::StackClosure(itbl(), 1024, 1, 255),
                       "StackClosure {info = " + I +
                           ", stack_size = 1024, stack_dirty = 1, stack_marking = 255}",
                       "RLRLR"};
      },
      [] {
        return Fixture{C::IntClosure(C::PInt, -5), "IntClosure {ptipe = PInt, intVal = -5}",
                       "RLRRL"};
      },
      [] {
        return Fixture{C::WordClosure(C::PWord, 5), "WordClosure {ptipe = PWord, wordVal = 5}",
                       "RLRRR"};
      },
      [] {
        return Fixture{C::Int64Closure(C::PInt64, -6),
                       "Int64Closure {ptipe = PInt64, int64Val = -6}", "RRLLL"};
      },
      [] {
        return Fixture{C::Word64Closure(C::PWord64, 6),
                       "Word64Closure {ptipe = PWord64, word64Val = 6}", "RRLLR"};
      },
      [] {
        return Fixture{C::AddrClosure(C::PAddr, reinterpret_cast<rts::Addr>(0xff)),
                       "AddrClosure {ptipe = PAddr, addrVal = 0x00000000000000ff}", "RRLRL"};
      },
      [] {
        return Fixture{C::FloatClosure(C::PFloat, -0.5f),
                       "FloatClosure {ptipe = PFloat, floatVal = -0.5}", "RRLRR"};
      },
      [] {
        return Fixture{C::DoubleClosure(C::PDouble, -2.0),
                       "DoubleClosure {ptipe = PDouble, doubleVal = -2.0}", "RRRLL"};
      },
      [] {
        return Fixture{C::OtherClosure(itbl(), ints({1}), words({2})),
                       "OtherClosure {info = " + I + ", hvalues = [1], rawWords = [2]}", "RRRLR"};
      },
      [] {
        return Fixture{C::UnsupportedClosure(itbl()), "UnsupportedClosure {info = " + I + "}",
                       "RRRRL"};
      },
      [] {
        return Fixture{C::UnknownTypeWordSizedPrimitive(42),
                       "UnknownTypeWordSizedPrimitive {wordVal = 42}", "RRRRR"};
      },
  };
}

Ref show_int_closure() { return C::Show_GenClosure(Show::Show_Int); }

const rts::Info* info_of(Ref x) { return rts::eval(x).obj()->info_relaxed(); }

// The path of a generic representation: below the type's M1, L1 and R1 down to the
// constructor's M1.
std::string path_of(Ref rep) {
  std::string p;
  Ref x = rts::field(rts::eval(rep).obj(), 0);
  for (;;) {
    x = rts::eval(x);
    unsigned k = rts::con_number(x);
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
    out += std::to_string(++n);
  }
}
Ref product_of(Ref rep) {
  Ref x = rts::field(rts::eval(rep).obj(), 0);
  while (info_of(rts::eval(x)) != &Generics::M1_info.info) x = rts::field(rts::eval(x).obj(), 0);
  return rts::field(rts::eval(x).obj(), 0);
}

TEST(Closures, EveryConstructorShowsItsExactTextAndKeepsItThroughItsGenericRepresentation) {
  Ref shows = show_int_closure();
  for (const auto& make : fixtures()) {
    Fixture f = make();
    SCOPED_TRACE(f.text);
    EXPECT_EQ(show(shows, f.value), f.text);
    if (con(f.value) != C::UnsupportedClosure_con) continue;
    EXPECT_EQ(show(shows, f.value, 11), "(" + f.text + ")");
    EXPECT_EQ(show(shows, f.value, 10), f.text);
  }
  for (const auto& make : fixtures()) {
    Fixture f = make();
    SCOPED_TRACE(f.text);
    Ref rep = rts::apply(Generics::from(C::Generic_GenClosure), f.value);
    EXPECT_EQ(path_of(rep), f.path);
    Ref back = rts::apply(Generics::to(C::Generic_GenClosure), rep);
    EXPECT_EQ(con(back), con(f.value));
    EXPECT_EQ(show(shows, back), f.text) << "to . from is the identity";
  }
  // show is showsPrec 0 with nothing after it; showList joins with "," and no blank.
  Fixture a = fixtures()[29](), b = fixtures()[20]();
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(shows), a.value)), a.text);
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(shows), kiv::make_list({a.value, b.value}),
                                      kiv::make_string("!"))),
            "[" + a.text + "," + b.text + "]!");
}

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
  for (const Case& c : cases) {
    Ref rep = rts::apply(Generics::from(C::Generic_GenClosure), fixtures()[c.fixture]().value);
    std::string shape;
    int n = 0;
    shape_into(product_of(rep), shape, n);
    EXPECT_EQ(shape, c.shape) << c.fixture;
  }

  // MetaData name module package newtype [MetaCons name fixity record [MetaSel ...]]
  auto field = [](Ref r, unsigned i) { return rts::field(rts::eval(r).obj(), i); };
  Ref meta = rts::eval(C::Generic_GenClosure_meta);
  EXPECT_EQ(kiv::to_string(field(meta, 0)), "GenClosure");
  EXPECT_EQ(kiv::to_string(field(meta, 1)), "Kiv.Exts.Heap.Closures");
  EXPECT_EQ(kiv::to_string(field(meta, 2)), "kiv-introspect");
  EXPECT_FALSE(kiv::to_bool(field(meta, 3)));
  kiv::RefVector cons = kiv::to_vector(field(meta, 4));
  ASSERT_EQ(cons.size(), 30u);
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
  for (const Sel& s : sels) {
    Ref k = cons[s.con];
    EXPECT_TRUE(kiv::to_bool(field(k, 2))) << "every constructor is a record";
    EXPECT_EQ(con(field(k, 1)), Generics::Prefix_con);
    Ref sel = kiv::to_vector(field(k, 3))[s.field];
    EXPECT_EQ(kiv::to_string(rts::field(rts::eval(field(sel, 0)).obj(), 0)), s.name);
    EXPECT_EQ(con(field(sel, 2)), s.strictness) << s.name;
    EXPECT_EQ(con(field(sel, 3)), s.decided) << s.name;
  }
  EXPECT_EQ(kiv::to_string(field(cons[29], 0)), "UnknownTypeWordSizedPrimitive");
}

TEST(Closures, ABoxShowsTheAddressOfItsObjectAndItsTag) {
  // Outside the range of the static small boxes, so two boxes of it are two objects.
  Ref x = i(100001);
  for (unsigned tag : {0u, 1u, 2u}) {
    Ref r = Ref::make(x.obj(), tag);
    char expected[40];
    std::snprintf(expected, sizeof expected, "0x%lx", static_cast<unsigned long>(x.bits & ~7ul));
    std::string text = expected;
    if (tag > 0) text += "/" + std::to_string(tag);
    EXPECT_EQ(show(C::Show_Box, C::asBox(r), 11), text);
  }
  // The digits it needs, no leading zeros; the same address is told from a box of it.
  Ref small = C::asBox(Ref{0x10});
  EXPECT_EQ(show(C::Show_Box, small), "0x10");
  EXPECT_TRUE(
      kiv::to_bool(C::areBoxesEqual(C::asBox(x), C::asBox(Ref::make(x.obj(), 3)), World{})));
  EXPECT_FALSE(kiv::to_bool(C::areBoxesEqual(C::asBox(x), C::asBox(i(100001)), World{})));
  EXPECT_EQ(kiv::to_int(C::closureSize(C::asBox(x))), 2 + int64_t(rts::kProfWords));
}

// ---- Selectors ----------------------------------------------------------------------------------

using Selector = Ref (*)(Ref);

TEST(Closures, EverySelectorGivesItsFieldAndNamesItWhenTheConstructorHasNone) {
  rts::RefVector values;
  for (const auto& make : fixtures()) values.push_back(make().value);
  auto k = [&](unsigned number) { return values[number - 1]; };
  Ref field_info = itbl();
  Ref chunk = C::GenStgStackClosure(field_info, 7, KT::Nil);
  Ref payload = kiv::make_list({C::StackWord(1), C::StackBox(i(2))});
  Ref update = C::UpdateFrame(field_info, i(1)), catch_ = C::CatchFrame(field_info, i(2)),
      catch_stm = C::CatchStmFrame(field_info, i(3), i(4)),
      catch_retry = C::CatchRetryFrame(field_info, 1, i(5), i(6)),
      atomically = C::AtomicallyFrame(field_info, i(7), i(8)),
      underflow = C::UnderflowFrame(field_info, chunk), stop = C::StopFrame(field_info),
      ret_small = C::RetSmall(field_info, payload), ret_big = C::RetBig(field_info, payload),
      ret_fun = C::RetFun(field_info, 3, i(9), payload),
      ret_bco = C::RetBCO(field_info, i(10), payload);
  struct Case {
    Selector sel;
    const char* name;
    Ref has, lacks;
  } cases[] = {
      {C::info, "info", k(C::OtherClosure_con), k(C::IntClosure_con)},
      {C::ptrArgs, "ptrArgs", k(C::ThunkClosure_con), k(C::PAPClosure_con)},
      {C::dataArgs, "dataArgs", k(C::FunClosure_con), k(C::OtherClosure_con)},
      {C::pkg, "pkg", k(C::ConstrClosure_con), k(C::FunClosure_con)},
      {C::modl, "modl", k(C::ConstrClosure_con), k(C::ThunkClosure_con)},
      {C::name, "name", k(C::ConstrClosure_con), k(C::UnsupportedClosure_con)},
      {C::selectee, "selectee", k(C::SelectorClosure_con), k(C::IndClosure_con)},
      {C::arity, "arity", k(C::BCOClosure_con), k(C::FunClosure_con)},
      {C::n_args, "n_args", k(C::APClosure_con), k(C::BCOClosure_con)},
      {C::fun, "fun", k(C::APStackClosure_con), k(C::FunClosure_con)},
      {C::payload, "payload", k(C::APStackClosure_con), k(C::ConstrClosure_con)},
      {C::indirectee, "indirectee", k(C::BlackholeClosure_con), k(C::SelectorClosure_con)},
      {C::instrs, "instrs", k(C::BCOClosure_con), k(C::APClosure_con)},
      {C::literals, "literals", k(C::BCOClosure_con), k(C::APClosure_con)},
      {C::bcoptrs, "bcoptrs", k(C::BCOClosure_con), k(C::APClosure_con)},
      {C::size, "size", k(C::BCOClosure_con), k(C::StackClosure_con)},
      {C::bitmap, "bitmap", k(C::BCOClosure_con), k(C::ArrWordsClosure_con)},
      {C::bytes, "bytes", k(C::ArrWordsClosure_con), k(C::MutArrClosure_con)},
      {C::arrWords, "arrWords", k(C::ArrWordsClosure_con), k(C::OtherClosure_con)},
      {C::mccPtrs, "mccPtrs", k(C::SmallMutArrClosure_con), k(C::ArrWordsClosure_con)},
      {C::mccSize, "mccSize", k(C::MutArrClosure_con), k(C::SmallMutArrClosure_con)},
      {C::mccPayload, "mccPayload", k(C::SmallMutArrClosure_con), k(C::OtherClosure_con)},
      {C::queueHead, "queueHead", k(C::IOPortClosure_con), k(C::BlockingQueueClosure_con)},
      {C::queueTail, "queueTail", k(C::MVarClosure_con), k(C::BlockingQueueClosure_con)},
      {C::value, "value", k(C::WeakClosure_con), k(C::MutVarClosure_con)},
      {C::var, "var", k(C::MutVarClosure_con), k(C::MVarClosure_con)},
      {C::link, "link", k(C::TSOClosure_con), k(C::WeakClosure_con)},
      {C::blackHole, "blackHole", k(C::BlockingQueueClosure_con), k(C::BlackholeClosure_con)},
      {C::owner, "owner", k(C::BlockingQueueClosure_con), k(C::TSOClosure_con)},
      {C::queue, "queue", k(C::BlockingQueueClosure_con), k(C::MVarClosure_con)},
      {C::cfinalizers, "cfinalizers", k(C::WeakClosure_con), k(C::MutVarClosure_con)},
      {C::key, "key", k(C::WeakClosure_con), k(C::MVarClosure_con)},
      {C::finalizer, "finalizer", k(C::WeakClosure_con), k(C::MVarClosure_con)},
      {C::weakLink, "weakLink", k(C::WeakClosure_con), k(C::TSOClosure_con)},
      {C::global_link, "global_link", k(C::TSOClosure_con), k(C::BlockingQueueClosure_con)},
      {C::tsoStack, "tsoStack", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::trec, "trec", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::blocked_exceptions, "blocked_exceptions", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::bq, "bq", k(C::TSOClosure_con), k(C::BlockingQueueClosure_con)},
      {C::thread_label, "thread_label", k(C::TSOClosure_con), k(C::WeakClosure_con)},
      {C::what_next, "what_next", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::why_blocked, "why_blocked", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::flags, "flags", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::threadId, "threadId", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::saved_errno, "saved_errno", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::tso_dirty, "tso_dirty", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::alloc_limit, "alloc_limit", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::tot_stack_size, "tot_stack_size", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::prof, "prof", k(C::TSOClosure_con), k(C::StackClosure_con)},
      {C::stack_size, "stack_size", k(C::StackClosure_con), k(C::TSOClosure_con)},
      {C::stack_dirty, "stack_dirty", k(C::StackClosure_con), k(C::TSOClosure_con)},
      {C::stack_marking, "stack_marking", k(C::StackClosure_con), k(C::TSOClosure_con)},
      {C::ptipe, "ptipe", k(C::DoubleClosure_con), k(C::UnknownTypeWordSizedPrimitive_con)},
      {C::intVal, "intVal", k(C::IntClosure_con), k(C::WordClosure_con)},
      {C::wordVal, "wordVal", k(C::UnknownTypeWordSizedPrimitive_con), k(C::IntClosure_con)},
      {C::int64Val, "int64Val", k(C::Int64Closure_con), k(C::Word64Closure_con)},
      {C::word64Val, "word64Val", k(C::Word64Closure_con), k(C::Int64Closure_con)},
      {C::addrVal, "addrVal", k(C::AddrClosure_con), k(C::WordClosure_con)},
      {C::floatVal, "floatVal", k(C::FloatClosure_con), k(C::DoubleClosure_con)},
      {C::doubleVal, "doubleVal", k(C::DoubleClosure_con), k(C::FloatClosure_con)},
      {C::hvalues, "hvalues", k(C::OtherClosure_con), k(C::ConstrClosure_con)},
      {C::rawWords, "rawWords", k(C::OtherClosure_con), k(C::ArrWordsClosure_con)},
      // The stack types.
      {C::info_tbl, "info_tbl", stop, Ref{0}},
      {C::updatee, "updatee", update, stop},
      {C::handler, "handler", catch_stm, update},
      {C::catchFrameCode, "catchFrameCode", catch_stm, catch_},
      {C::running_alt_code, "running_alt_code", catch_retry, stop},
      {C::first_code, "first_code", catch_retry, atomically},
      {C::alt_code, "alt_code", catch_retry, stop},
      {C::atomicallyFrameCode, "atomicallyFrameCode", atomically, catch_retry},
      {C::result, "result", atomically, stop},
      {C::nextChunk, "nextChunk", underflow, stop},
      {C::stack_payload, "stack_payload", ret_big, ret_fun},
      {C::retFunSize, "retFunSize", ret_fun, ret_small},
      {C::retFunFun, "retFunFun", ret_fun, ret_bco},
      {C::retFunPayload, "retFunPayload", ret_fun, ret_big},
      {C::bco, "bco", ret_bco, ret_fun},
      {C::bcoArgs, "bcoArgs", ret_bco, stop},
      {C::ssc_info, "ssc_info", chunk, Ref{0}},
      {C::ssc_stack_size, "ssc_stack_size", chunk, Ref{0}},
      {C::ssc_stack, "ssc_stack", chunk, Ref{0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raised([&] { (void)rts::eval(c.sel(c.has)); }), "");
    if (!c.lacks.null()) {
      EXPECT_EQ(raised([&] { (void)c.sel(c.lacks); }),
                std::string("No match in record selector ") + c.name);
    }
  }
  // The failure is the record-selector error's own type, as a hand-written selector raises it.
  try {
    (void)C::bcoArgs(stop);
    ADD_FAILURE() << "bcoArgs of a stop frame";
  } catch (const kiv::LangException& e) {
    Ref se = Ex::some_exception(e.value());
    EXPECT_EQ(rts::eval(rts::apply(Ex::fromException(Ex::Exception_RecSelError), se)).tag(),
              KB::Just_con);
  }
  // Each constructor gives its own occurrence of a shared field; unboxed fields come boxed.
  EXPECT_EQ(kiv::to_word(C::wordVal(k(C::WordClosure_con))), 5u);
  EXPECT_EQ(kiv::to_word(C::wordVal(k(C::UnknownTypeWordSizedPrimitive_con))), 42u);
  EXPECT_EQ(kiv::to_int(C::value(k(C::MVarClosure_con))), 3);
  EXPECT_EQ(kiv::to_int(C::link(k(C::BlockingQueueClosure_con))), 1);
  EXPECT_EQ(number<uint32_t>(C::arity(k(C::PAPClosure_con))), 2u);
  EXPECT_EQ(number<int64_t>(C::alloc_limit(k(C::TSOClosure_con))), -100);
  EXPECT_EQ(number<uint8_t>(C::stack_marking(k(C::StackClosure_con))), 255);
  EXPECT_EQ(kiv::to_int(C::handler(catch_)), 2);
  EXPECT_EQ(kiv::to_int(C::handler(catch_stm)), 4);
  EXPECT_EQ(number<uint32_t>(C::ssc_stack_size(chunk)), 7u);
  // A selector's function value is the selector.
  EXPECT_EQ(kiv::to_int(rts::apply(C::selectee_closure, k(C::SelectorClosure_con))), 8);
}

// ---- The enumerations ---------------------------------------------------------------------------

TEST(Enumerations, OrderIsDeclarationOrderAndUnknownValuesCompareByTheirNumbers) {
  auto unknown16 = [](Ref (*k)(Ref), uint16_t n) { return k(KI::W16_h(n)); };
  struct Case {
    Ref ord, x, y;
    int expected;
  } cases[] = {
      {C::Ord_WhyBlocked, C::BlockedOnMVarRead, C::BlockedOnBlackHole, -1},
      {C::Ord_WhatNext, unknown16(C::WhatNextUnknownValue, 0), C::ThreadComplete, 1},
      {C::Ord_WhyBlocked, unknown16(C::WhyBlockedUnknownValue, 0), C::ThreadMigrating, 1},
      {C::Ord_TsoFlags, C::TsoFlagsUnknownValue(KI::W32_h(1)),
       C::TsoFlagsUnknownValue(KI::W32_h(UINT32_MAX)), -1},
      {C::Ord_WhyBlocked, unknown16(C::WhyBlockedUnknownValue, 7),
       unknown16(C::WhyBlockedUnknownValue, 7), 0},
      {C::Ord_WhyBlocked, unknown16(C::WhyBlockedUnknownValue, 7),
       unknown16(C::WhyBlockedUnknownValue, 8), -1},
      {C::Ord_PrimType, C::PDouble, C::PInt, 1},
  };
  for (const Case& c : cases) {
    auto o = kiv::compare(c.ord, c.x, c.y);
    EXPECT_EQ(o < 0 ? -1 : o > 0 ? 1 : 0, c.expected);
    Ref eq = rts::field(rts::eval(c.ord).obj(), 0);
    EXPECT_EQ(kiv::equal(eq, c.x, c.y), c.expected == 0);
  }
  // max gives the second argument when the first is not greater; min the first; never a copy.
  Ref unknown = unknown16(C::WhatNextUnknownValue, 3);
  EXPECT_EQ(rts::apply(Kiv::Classes::max(C::Ord_WhatNext), unknown, C::ThreadKilled), unknown);
  Ref first = unknown16(C::WhatNextUnknownValue, 3);
  EXPECT_EQ(rts::apply(Kiv::Classes::min(C::Ord_WhatNext), first, unknown), first);
}

TEST(Enumerations, TextsAndGenericPaths) {
  struct Case {
    Ref show, generic, value;
    std::string text, at11, path;
  } cases[] = {
      {C::Show_PrimType, C::Generic_PrimType, C::PDouble, "PDouble", "PDouble", "RRR"},
      {C::Show_PrimType, C::Generic_PrimType, C::PWord, "PWord", "PWord", "LRL"},
      {C::Show_WhatNext, C::Generic_WhatNext, C::ThreadRunKiv, "ThreadRunKiv", "ThreadRunKiv",
       "LL"},
      {C::Show_WhatNext, C::Generic_WhatNext, C::WhatNextUnknownValue(KI::W16_h(65535)),
       "WhatNextUnknownValue 65535", "(WhatNextUnknownValue 65535)", "RRR"},
      {C::Show_WhyBlocked, C::Generic_WhyBlocked, C::BlockedOnDelay, "BlockedOnDelay",
       "BlockedOnDelay", "LRRR"},
      {C::Show_WhyBlocked, C::Generic_WhyBlocked, C::BlockedOnSTM, "BlockedOnSTM", "BlockedOnSTM",
       "RLL"},
      {C::Show_WhyBlocked, C::Generic_WhyBlocked, C::WhyBlockedUnknownValue(KI::W16_h(14)),
       "WhyBlockedUnknownValue 14", "(WhyBlockedUnknownValue 14)", "RRRR"},
      {C::Show_TsoFlags, C::Generic_TsoFlags, C::TsoAllocLimit, "TsoAllocLimit", "TsoAllocLimit",
       "RRL"},
      {C::Show_TsoFlags, C::Generic_TsoFlags, C::TsoFlagsUnknownValue(KI::W32_h(UINT32_MAX)),
       "TsoFlagsUnknownValue 4294967295", "(TsoFlagsUnknownValue 4294967295)", "RRR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.show, c.value), c.text);
    EXPECT_EQ(show(c.show, c.value, 11), c.at11);
    Ref rep = rts::apply(Generics::from(c.generic), c.value);
    EXPECT_EQ(path_of(rep), c.path) << c.text;
    EXPECT_EQ(show(c.show, rts::apply(Generics::to(c.generic), rep)), c.text);
  }
  Ref flags = kiv::make_list({C::TsoLocked, C::TsoFlagsUnknownValue(KI::W32_h(32))});
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(C::Show_TsoFlags), flags, KT::Nil)),
            "[TsoLocked,TsoFlagsUnknownValue 32]");
}

}  // namespace
