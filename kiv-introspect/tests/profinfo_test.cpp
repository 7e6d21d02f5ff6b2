// The profiling records and their readers: textual forms, order, the newtype, and the cost-centre
// graph read from memory, in both builds; the run-time layer's own records in the profiling build.
#include <cstring>
#include <stdexcept>
#include <string>

#include "Kiv/Exts/Heap/ProfInfo/PeekProfInfo.hpp"
#include "Kiv/Exts/Heap/ProfInfo/PeekProfInfo_ProfilingEnabled.hpp"
#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/PrimopWrappers.hpp"
#include "rts/prof.hpp"
#include "support.hpp"

namespace {

using namespace support;
using rts::Word;
namespace ProfInfoTypes = Kiv::Exts::Heap::ProfInfo::Types;
namespace PeekProfInfo_ProfilingEnabled = Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingEnabled;
namespace PeekProfInfo = Kiv::Exts::Heap::ProfInfo::PeekProfInfo;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;
namespace KI = Kiv::Internal::Types;

Ref str(const char* s) { return kiv::make_string(s); }
// Throws if ever run, so a thunk of it shows whether a reader evaluated its argument.
Ref never() { throw std::logic_error("evaluated"); }
Ref ptr(const void* p) { return KI::Ptr(static_cast<rts::Addr>(p)); }
// The module is always "M" and the time ticks 0; caf becomes True or False.
Ref cost_centre(int64_t id, const char* label, Ref srcloc, uint64_t mem, bool caf, Ref link) {
  return ProfInfoTypes::CostCentre(KT::I_h(id), str(label), str("M"), srcloc, KI::W64_h(mem),
                                   KT::W_h(0), caf ? KT::True : KT::False, link);
}
// Only the id, cost centre, previous stack and time ticks vary. The index table and root are
// Nothing, and the other counters are 0.
Ref stack_of(int64_t id, Ref cc, Ref prev, uint64_t ticks) {
  return ProfInfoTypes::CostCentreStack(KT::I_h(id), cc, prev, KB::Nothing, KB::Nothing, KT::W_h(0),
                                        KI::W64_h(0), KT::W_h(0), KT::W_h(ticks), KI::W64_h(0),
                                        KI::W64_h(0), KT::W_h(0));
}
std::string shown_maybe_ccs(Ref m) {
  return show(Show::Show_Maybe(ProfInfoTypes::Show_CostCentreStack), m);
}

// ---- The records' instances --------------------------------------------------------------------

TEST(ProfRecords, TextualFormsAtTheEdgesOfTheirFields) {
  // The case covers a negative id, a label with a quote that must be escaped, and an all-ones
  // Word64 shown unsigned as 18446744073709551615.
  Ref top = cost_centre(-3, "f\"x", KB::Nothing, ~uint64_t{0}, true, KB::Nothing);
  EXPECT_EQ(show(ProfInfoTypes::Show_CostCentre, top),
            "CostCentre {cc_ccID = -3, cc_label = \"f\\\"x\", cc_module = \"M\", cc_srcloc = "
            "Nothing, cc_mem_alloc = 18446744073709551615, cc_time_ticks = 0, cc_is_caf = True, "
            "cc_link = Nothing}");
  Ref linked = cost_centre(1, "g", KB::Just(str("a.hs:1")), 0, false, KB::Just(top));
  std::string inner = show(ProfInfoTypes::Show_CostCentre, top);
  // At precedence 11 the outer record is parenthesised, and the nested Just also parenthesises the
  // record inside it.
  EXPECT_EQ(show(ProfInfoTypes::Show_CostCentre, linked, 11),
            "(CostCentre {cc_ccID = 1, cc_label = \"g\", cc_module = \"M\", cc_srcloc = Just "
            "\"a.hs:1\", cc_mem_alloc = 0, cc_time_ticks = 0, cc_is_caf = False, cc_link = Just (" +
                inner + ")})");
  // Precedence 10 is not above the threshold, so the text starts with the record name and has no
  // parenthesis.
  EXPECT_EQ(show(ProfInfoTypes::Show_CostCentre, top, 10).front(), 'C') << "no parentheses at 10";
  // 2^63 ticks is shown as 9223372036854775808, with no sign.
  Ref s = stack_of(2, top, KB::Nothing, uint64_t{1} << 63);
  EXPECT_EQ(show(ProfInfoTypes::Show_CostCentreStack, s),
            "CostCentreStack {ccs_ccsID = 2, ccs_cc = " + inner +
                ", ccs_prevStack = Nothing, ccs_indexTable = Nothing, ccs_root = Nothing, "
                "ccs_depth = 0, ccs_scc_count = 0, ccs_selected = 0, ccs_time_ticks = "
                "9223372036854775808, ccs_mem_alloc = 0, ccs_inherited_alloc = 0, "
                "ccs_inherited_ticks = 0}");
  Ref entry = ProfInfoTypes::IndexTable(top, KB::Nothing, KB::Nothing, KT::True);
  EXPECT_EQ(show(ProfInfoTypes::Show_IndexTable, entry),
            "IndexTable {it_cc = " + inner +
                ", it_ccs = Nothing, it_next = Nothing, "
                "it_back_edge = True}");
  // StgTSOProfInfo is passed as its Maybe field itself, so Nothing shows as the record with cccs =
  // Nothing.
  EXPECT_EQ(show(ProfInfoTypes::Show_StgTSOProfInfo, KB::Nothing),
            "StgTSOProfInfo {cccs = Nothing}");
  EXPECT_EQ(
      show(ProfInfoTypes::Show_StgTSOProfInfo, KB::Just(s), 11),
      "(StgTSOProfInfo {cccs = Just (" + show(ProfInfoTypes::Show_CostCentreStack, s) + ")})");
}

TEST(ProfRecords, OrderIsFieldByFieldFromTheFirst) {
  Ref cc = cost_centre(1, "ab", KB::Nothing, 0, false, KB::Nothing);
  struct Case {
    const char* what;
    Ref ord, x, y;
    int expected;
  } cases[] = {
      {"link Nothing before Just", ProfInfoTypes::Ord_CostCentre, cc,
       cost_centre(1, "ab", KB::Nothing, 0, false, KB::Just(cc)), -1},
      {"a label's proper prefix first", ProfInfoTypes::Ord_CostCentre,
       cost_centre(1, "a", KB::Nothing, 9, true, KB::Nothing), cc, -1},
      {"Word64 counters unsigned", ProfInfoTypes::Ord_CostCentre,
       cost_centre(1, "ab", KB::Nothing, ~uint64_t{0}, false, KB::Nothing), cc, 1},
      {"the stack's number decides alone", ProfInfoTypes::Ord_CostCentreStack,
       stack_of(1, cost_centre(9, "z", KB::Nothing, 9, true, KB::Nothing), KB::Nothing, 5),
       stack_of(2, cc, KB::Nothing, 0), -1},
      {"equal stacks", ProfInfoTypes::Ord_CostCentreStack, stack_of(3, cc, KB::Nothing, 4),
       stack_of(3, cost_centre(1, "ab", KB::Nothing, 0, false, KB::Nothing), KB::Nothing, 4), 0},
      {"the newtype as its Maybe", ProfInfoTypes::Ord_StgTSOProfInfo, KB::Nothing,
       KB::Just(stack_of(1, cc, KB::Nothing, 0)), -1},
  };
  for (const Case& c : cases) {
    // Fields are compared in order and the first difference decides. So "a" before "ab" wins even
    // though its later mem and caf fields are larger.
    auto order = kiv::compare(c.ord, c.x, c.y);
    // Only the sign of the comparison is checked, normalised to -1, 0 or 1.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.expected) << c.what;
  }
  // The two Justs hold separately built but equal stacks, so equality is structural, not by
  // identity.
  EXPECT_TRUE(kiv::equal(ProfInfoTypes::Eq_StgTSOProfInfo,
                         KB::Just(stack_of(3, cc, KB::Nothing, 4)),
                         KB::Just(stack_of(3, cc, KB::Nothing, 4))));
  EXPECT_FALSE(kiv::equal(ProfInfoTypes::Eq_StgTSOProfInfo, KB::Nothing,
                          KB::Just(stack_of(3, cc, KB::Nothing, 4))));
}

TEST(ProfRecords, TheNewtypeIsItsFieldWithoutEvaluatingIt) {
  Ref unevaluated = rts::thunk<never>();
  // The accessor returns the very same reference without evaluating it; forcing it would throw.
  EXPECT_EQ(rts::apply(ProfInfoTypes::cccs_closure, unevaluated), unevaluated);
  EXPECT_EQ(ProfInfoTypes::StgTSOProfInfo(unevaluated), unevaluated);
  namespace Generics = Kiv::Internal::Generics;
  Ref rep = rts::apply(Generics::from(ProfInfoTypes::Generic_StgTSOProfInfo), unevaluated);
  // from followed by to gives back the same unevaluated reference.
  EXPECT_EQ(rts::apply(Generics::to(ProfInfoTypes::Generic_StgTSOProfInfo), rep), unevaluated);
  Ref meta = rts::eval(ProfInfoTypes::Generic_StgTSOProfInfo_meta);
  // Field 3 of the type's generic metadata marks it a newtype, and field 0 holds its name.
  EXPECT_EQ(con(rts::field(meta.obj(), 3)), KT::True_con) << "marked a newtype";
  EXPECT_EQ(kiv::to_string(rts::field(meta.obj(), 0)), "StgTSOProfInfo");
}

// ---- Reading the cost-centre graph -------------------------------------------------------------

/*
 * A small graph in the layouts of rts/prof.hpp:
 *
 *   S1 (cc A, root S1: itself)           A links to B; B's CAF flag has only its high bytes set
 *     index: E1 (cc B -> S2), E2 (cc A -> S1, a back edge)
 *   S2 (cc B, previous S1, root S1)
 *   S3 (cc X), X <-> Y linked in a loop; index E3 <-> E4 in a loop
 */
struct Graph {
  // The members hold addresses of one another, so a Graph must be used where it was built and
  // never copied or moved.
  rts::CostCentre a{7, "a", "M", "a.hs:1", 100, 3, 0, 0, &b};
  rts::CostCentre b{8, "b", "M", nullptr, 0, 0, 0, 0xffff, nullptr};
  rts::CostCentreStack s1{1, &a, nullptr, &e1, &s1, 0, 5, 0, 0, 64, 0, 0};
  rts::CostCentreStack s2{2, &b, &s1, nullptr, &s1, 1, 1, 0, 0, 32, 0, 0};
  rts::IndexTable e1{&b, &s2, &e2, 0, 0};
  rts::IndexTable e2{&a, &s1, nullptr, 1, 0};
  rts::CostCentre x{9, "x", "L", nullptr, 0, 0, 0, 0, &y};
  rts::CostCentre y{10, "y", "L", nullptr, 0, 0, 0, 0, &x};
  rts::CostCentreStack s3{3, &x, nullptr, &e3, nullptr, 0, 0, 0, 0, 0, 0, 0};
  rts::IndexTable e3{&y, nullptr, &e4, 0, 0};
  rts::IndexTable e4{&x, nullptr, &e3, 0, 0};
};

// Builds the expected Show text of a cost centre from its already-rendered field texts.
std::string cc_text(const char* id, const char* label, const char* module, const char* srcloc,
                    const char* mem, const char* ticks, const char* caf, const std::string& link) {
  return std::string("CostCentre {cc_ccID = ") + id + ", cc_label = \"" + label +
         "\", cc_module = \"" + module + "\", cc_srcloc = " + srcloc + ", cc_mem_alloc = " + mem +
         ", cc_time_ticks = " + ticks + ", cc_is_caf = " + caf + ", cc_link = " + link + "}";
}
std::string ccs_text(const char* id, const std::string& cc, const std::string& prev,
                     const std::string& table, const std::string& root, const char* counters) {
  return std::string("CostCentreStack {ccs_ccsID = ") + id + ", ccs_cc = " + cc +
         ", ccs_prevStack = " + prev + ", ccs_indexTable = " + table + ", ccs_root = " + root +
         ", " + counters + "}";
}
std::string entry_text(const std::string& cc, const std::string& ccs, const std::string& next,
                       const char* back) {
  return "IndexTable {it_cc = " + cc + ", it_ccs = " + ccs + ", it_next = " + next +
         ", it_back_edge = " + back + "}";
}
std::string just(const std::string& s) { return "Just (" + s + ")"; }

// Reading starts at S2. A stack already on the current reading path reads as Nothing: S1's root
// (itself), E1's stack (S2) and E2's stack (S1). S2's root is S1, which is not on the path there,
// so it is read in full.
TEST(PeekProfInfo, AGraphWithLoopsSharedCostCentresAndTwoRoutesReadsAsTrees) {
  Graph g;
  Ref r = rts::eval(PeekProfInfo_ProfilingEnabled::peekTopCCS(ptr(&g.s2), World{}));
  std::string b = cc_text("8", "b", "M", "Nothing", "0", "0", "False", "Nothing");
  std::string a = cc_text("7", "a", "M", "Just \"a.hs:1\"", "100", "3", "False", just(b));
  // S1 as read below S2: its index leads back to S2 and to S1 itself, and its root is itself.
  std::string table =
      just(entry_text(b, "Nothing", just(entry_text(a, "Nothing", "Nothing", "True")), "False"));
  const char* s1_counters =
      "ccs_depth = 0, ccs_scc_count = 5, ccs_selected = 0, ccs_time_ticks = 0, ccs_mem_alloc = "
      "64, ccs_inherited_alloc = 0, ccs_inherited_ticks = 0";
  std::string s1 = ccs_text("1", a, "Nothing", table, "Nothing", s1_counters);
  std::string s2 = ccs_text("2", b, just(s1), "Nothing", just(s1),
                            "ccs_depth = 1, ccs_scc_count = 1, ccs_selected = 0, ccs_time_ticks = "
                            "0, ccs_mem_alloc = 32, ccs_inherited_alloc = 0, "
                            "ccs_inherited_ticks = 0");
  // The expected text follows the rule above, with S1 appearing in full both as the previous stack
  // and as the root.
  EXPECT_EQ(shown_maybe_ccs(r), just(s2));

  // Structure: S1 reached as previous stack and as root is built twice; B is one value.
  Ref top = rts::eval(rts::field(r.obj(), 0));
  Ref prev = rts::eval(rts::field(rts::eval(ProfInfoTypes::ccs_prevStack(top)).obj(), 0));
  Ref root = rts::eval(rts::field(rts::eval(ProfInfoTypes::ccs_root(top)).obj(), 0));
  // The two routes to S1 give two distinct objects, not one shared value.
  EXPECT_NE(prev.obj(), root.obj()) << "one record per route";
  Ref first_entry = rts::eval(rts::field(rts::eval(ProfInfoTypes::ccs_indexTable(prev)).obj(), 0));
  Ref b_of_top = rts::eval(ProfInfoTypes::ccs_cc(top));
  // Cost centre B, met first as S2's cost centre, is the same object when reached again through an
  // index entry.
  EXPECT_EQ(rts::eval(ProfInfoTypes::it_cc(first_entry)).obj(), b_of_top.obj());
  Ref a_link = rts::eval(rts::field(
      rts::eval(ProfInfoTypes::cc_link(rts::eval(ProfInfoTypes::ccs_cc(prev)))).obj(), 0));
  EXPECT_EQ(a_link.obj(), b_of_top.obj())
      << "a cost centre met along a link chain is not read again";
}

// X links to Y and Y back to X, so Y's link reads as Nothing. E4's next is E3, already on the
// path, so it ends in Nothing too.
TEST(PeekProfInfo, ChainsThatReturnToThemselvesEndInNothing) {
  Graph g;
  Ref r = rts::eval(PeekProfInfo_ProfilingEnabled::peekTopCCS(ptr(&g.s3), World{}));
  std::string y = cc_text("10", "y", "L", "Nothing", "0", "0", "False", "Nothing");
  std::string x = cc_text("9", "x", "L", "Nothing", "0", "0", "False", just(y));
  // Y was read while X was: the entries share those very values, read no further.
  std::string table =
      just(entry_text(y, "Nothing", just(entry_text(x, "Nothing", "Nothing", "False")), "False"));
  EXPECT_EQ(shown_maybe_ccs(r),
            just(ccs_text("3", x, "Nothing", table, "Nothing",
                          "ccs_depth = 0, ccs_scc_count = 0, ccs_selected = 0, ccs_time_ticks = 0, "
                          "ccs_mem_alloc = 0, ccs_inherited_alloc = 0, ccs_inherited_ticks = 0")));
}

// A zero in a field that must hold an address raises a user error naming that field. Each case
// spoils a fresh Graph and forces the whole result with rts::demand.
TEST(PeekProfInfo, ZerosWhereTheFormatWantsAnAddressAreUserErrors) {
  struct Case {
    const char* what;
    std::function<void(Graph&)> spoil;
    const char* expected;
  } cases[] = {
      {"a stack's cost centre", [](Graph& g) { g.s2.cc = nullptr; }, "ccs_cc: the address is 0"},
      {"an entry's cost centre", [](Graph& g) { g.e2.cc = nullptr; }, "it_cc: the address is 0"},
      {"a label", [](Graph& g) { g.a.label = nullptr; }, "cc_label: the address is 0"},
      {"a module", [](Graph& g) { g.b.module = nullptr; }, "cc_module: the address is 0"},
  };
  for (const Case& c : cases) {
    Graph g;
    c.spoil(g);
    EXPECT_EQ(raised([&] {
                rts::demand(PeekProfInfo_ProfilingEnabled::peekTopCCS(ptr(&g.s2), World{}));
              }),
              std::string("user error (") + c.expected + ")")
        << c.what;
  }
}

TEST(PeekProfInfo, NullAddressesAndTheDisabledFormReadNothing) {
  Ref poison = rts::thunk<never>();
  // A null address reads as Nothing.
  EXPECT_EQ(con(PeekProfInfo_ProfilingEnabled::peekTopCCS(ptr(nullptr), World{})), KB::Nothing_con);
  // The non-profiling readers return Nothing without evaluating their arguments, which would throw
  // if forced.
  EXPECT_EQ(con(PeekProfInfo::peekTopCCS(poison, World{})), KB::Nothing_con);
  EXPECT_EQ(con(PeekProfInfo::peekStgTSOProfInfo(poison, poison, World{})), KB::Nothing_con);
  // A thread object of the profiling layout whose current stack is 0.
  alignas(8) unsigned char tso[160] = {};
  // The cost-centre-stack reader is passed in as the first argument; a stack address of 0 gives
  // cccs = Nothing inside Just.
  Ref info = PeekProfInfo_ProfilingEnabled::peekStgTSOProfInfo(
      PeekProfInfo_ProfilingEnabled::peekTopCCS_closure, ptr(tso), World{});
  EXPECT_EQ(show(Show::Show_Maybe(ProfInfoTypes::Show_StgTSOProfInfo), info),
            "Just (StgTSOProfInfo {cccs = Nothing})");
}

// ---- The run-time layer's records --------------------------------------------------------------

Ref ccs_of_fresh(Ref, World) {
  // The tuple is built inside this function, so it carries the cost-centre stack that is current
  // while the function runs.
  Ref fresh = kiv::make_tuple(kiv::make_int(1), kiv::make_int(2));
  // Asks for the address of the stack the fresh tuple carries, then reads that stack from memory.
  rts::Addr a = rts::apply<rts::Addr>(Kiv::PrimopWrappers::getCCSOf_h_closure, fresh, World{});
  return PeekProfInfo_ProfilingEnabled::peekTopCCS(ptr(a), World{});
}

TEST(PeekProfInfo, AFreshObjectCarriesTheStackItWasMadeUnder) {
  // Through a function value, so the program's own cost centre is pushed.
  Ref read = rts::apply(rts::fun<ccs_of_fresh>(), kiv::make_int(0), World{});
  // In the plain build the read gives Nothing and no cost centres are registered, so the test
  // stops here.
  if constexpr (!rts::kProfiling) {
    EXPECT_EQ(con(read), KB::Nothing_con) << "the plain build records no stack";
    EXPECT_EQ(rts::registered_cost_centres(), nullptr) << "nor registers cost centres";
    return;
  }
  // ASSERT stops the test if there is no stack, before the field access below.
  ASSERT_EQ(con(read), KB::Just_con);
  Ref top = rts::eval(rts::field(rts::eval(read).obj(), 0));
  // The innermost cost centre is "main", and the previous stack's is "MAIN".
  EXPECT_EQ(kiv::to_string(ProfInfoTypes::cc_label(rts::eval(ProfInfoTypes::ccs_cc(top)))), "main");
  Ref prev = rts::eval(ProfInfoTypes::ccs_prevStack(top));
  ASSERT_EQ(con(prev), KB::Just_con);
  EXPECT_EQ(kiv::to_string(ProfInfoTypes::cc_label(
                rts::eval(ProfInfoTypes::ccs_cc(rts::field(prev.obj(), 0))))),
            "MAIN");
  // The thread object holds the current stack at byte 152.
  Ref mine = PeekProfInfo_ProfilingEnabled::peekStgTSOProfInfo(
      PeekProfInfo_ProfilingEnabled::peekTopCCS_closure, ptr(rts::current_thread()), World{});
  std::string shown = show(Show::Show_Maybe(ProfInfoTypes::Show_StgTSOProfInfo), mine);
  // rfind starting at position 0 can only match at the very start, so this checks the text begins
  // with a stack numbered 1.
  EXPECT_EQ(shown.rfind("Just (StgTSOProfInfo {cccs = Just (CostCentreStack {ccs_ccsID = 1, ", 0),
            0u)
      << shown;
  // Every library loaded registered its cost centre.
  bool introspect = false;
  // Walks the registered cost centres through their link fields until null, looking for the label
  // kiv-introspect.
  for (rts::CostCentre* cc = rts::registered_cost_centres(); cc != nullptr; cc = cc->link)
    introspect |= std::strcmp(cc->label, "kiv-introspect") == 0;
  EXPECT_TRUE(introspect);
}

}  // namespace
