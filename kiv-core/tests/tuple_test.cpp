// Module Kiv.Tuple: unit, the tuples up to 64 components, the pattern Solo, and their metadata.
#include "Kiv/Tuple.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "meta_support.hpp"

namespace {

using namespace Kiv::Tuple;
using rts::Ref;

// Count of how often `seven` has run; each test that uses it resets it to 0, so a non-zero value
// later proves that a component was forced.
std::atomic<int> evaluations{0};
// Body of a counting thunk: each time it is forced it bumps `evaluations` and gives a fresh boxed
// 7.
Ref seven() {
  evaluations++;
  return Kiv::Types::I_h(7);
}
// Body of a thunk that raises a divide-by-zero error when forced, so forcing it by mistake ends
// the test with a `LangException`.
Ref boom() { rts::raise_divide_by_zero(); }

using Kiv::Types::unbox_int;

// Unit is one static object: its reference carries tag 1, equals entry 0 of the closure table and
// points at `Unit_closure` itself.
TEST(Tuple, UnitIsTheSharedStaticObject) {
  EXPECT_EQ(Unit.tag(), 1u);
  EXPECT_EQ(Unit, Unit_closure_tbl[0]);
  EXPECT_EQ(Unit.obj(), reinterpret_cast<const rts::Obj*>(&Unit_closure));
}

// The 64-tuple keeps its components in argument order; the pair's first field is its first
// argument.
TEST(Tuple, ComponentsInArgumentOrder) {
  // The index pack expands into 64 arguments I*3, so component i holds i*3: 0, 3, …, 189.
  Ref t = [&]<size_t... I>(std::index_sequence<I...>) {
    return Tuple64(Kiv::Types::I_h(int64_t(I) * 3)...);
  }
  (std::make_index_sequence<64>{});
  EXPECT_EQ(t.tag(), 1u);
  EXPECT_TRUE(meta::is(t, Tuple64_info.info));
  // Component i is read through `Tuple64_slot[i]`, which maps a component's place to its slot.
  // Slot i is not assumed to hold component i.
  for (int i = 0; i < 64; i++) EXPECT_EQ(unbox_int(rts::field(t.obj(), Tuple64_slot[i])), i * 3);

  Ref a = Kiv::Types::I_h(1), b = Kiv::Types::I_h(2);
  Ref p = Tuple2(a, b);
  EXPECT_EQ(rts::field(p.obj(), 0), a);
  EXPECT_EQ(rts::field(p.obj(), 1), b);
}

// Building a tuple evaluates none of its components.
TEST(Tuple, ComponentsStayUnevaluated) {
  // Reset, because the counter is shared with the other tests.
  evaluations = 0;
  // Forcing x would bump the counter, and forcing y would raise, so either kind of forcing shows
  // up.
  Ref x = rts::thunk<seven>(), y = rts::thunk<boom>();
  Ref t = Tuple3(x, y, x);
  EXPECT_EQ(rts::field(t.obj(), 0), x);
  EXPECT_EQ(rts::field(t.obj(), 1), y);
  // Zero means x was never forced. That the test got here without an exception means y was never
  // forced either.
  EXPECT_EQ(evaluations, 0);
}

// ---- The pattern Solo ---------------------------------------------------------------------------

Ref seen;
// Success continuation for `S_mSolo`: records the component it is given in `seen` and returns
// True, which the test then compares.
Ref remember(Ref x) {
  seen = x;
  return Kiv::Types::True;
}
// Failure continuation: it is passed to `S_mSolo` only to check that a `MkSolo` value never falls
// through to it.
Ref never(Ref) {
  ADD_FAILURE() << "the failure continuation of Solo was used";
  return Kiv::Types::False;
}

TEST(Solo, BuilderKeepsTheComponentAsGiven) {
  evaluations = 0;
  Ref x = rts::thunk<seven>();
  // `S_bSolo` wraps x without forcing it, giving a tag-1 `MkSolo` object whose field 0 is x
  // itself.
  Ref s = S_bSolo(x);
  EXPECT_EQ(s.tag(), 1u);
  EXPECT_TRUE(meta::is(s, MkSolo_info.info));
  EXPECT_EQ(rts::field(s.obj(), 0), x);
  // Two builds from the same component give distinct objects.
  EXPECT_NE(S_bSolo(x), s) << "every build is a fresh object";
  EXPECT_EQ(evaluations, 0);
}

// $mSolo evaluates the scrutinee and hands the component over untouched; getSolo evaluates it.
TEST(Solo, MatchLeavesTheComponentGetSoloEvaluatesIt) {
  evaluations = 0;
  Ref x = rts::thunk<seven>();
  const Ref args[] = {x};
  // The scrutinee is a suspended application of `MkSolo_closure` to x, so `S_mSolo` must evaluate
  // it before it can see the constructor.
  Ref scrutinee = rts::suspend_apply_n(MkSolo_closure, args, 1u);
  EXPECT_EQ(S_mSolo(scrutinee, RTS_FUN(remember), RTS_FUN(never)), Kiv::Types::True);
  EXPECT_EQ(seen, x);
  // The component handed to `remember` is still the unevaluated thunk x.
  EXPECT_FALSE(seen.evaluated());
  EXPECT_EQ(evaluations, 0);

  // `getSolo` forces the component, so the counter goes from 0 to 1 and the result is the
  // evaluated box of 7.
  Ref v = getSolo(MkSolo(x));
  EXPECT_EQ(evaluations, 1);
  EXPECT_TRUE(v.evaluated());
  EXPECT_EQ(unbox_int(v), 7);
}

// The first two calls raise while evaluating the scrutinee itself. The third has an evaluated
// `MkSolo`, so it raises only because `getSolo` forces the raising component.
TEST(Solo, ARaisingScrutineeRaisesThrough) {
  EXPECT_THROW(getSolo(rts::thunk<boom>()), rts::LangException);
  EXPECT_THROW(S_mSolo(rts::thunk<boom>(), RTS_FUN(remember), RTS_FUN(never)), rts::LangException);
  EXPECT_THROW(getSolo(MkSolo(rts::thunk<boom>())), rts::LangException);
}

// ---- Metadata -----------------------------------------------------------------------------------

TEST(TupleMetadata, UnitAndSolo) {
  namespace KT = Kiv::Types;
  // One expected metadata row: the type-constructor record, its name text, its count, and its kind
  // as `meta::show` renders it.
  struct Case {
    const Ref& record;
    const char* name;
    int64_t count;
    const char* kind;
  } cases[] = {{S_tcUnit, "Unit", 0, "*"},
               {S_tc_p_Unit, "'()", 0, "Unit"},
               {S_tcSolo, "Solo", 0, "* -> *"},
               {S_tc_p_MkSolo, "'MkSolo", 1, "v0 -> Solo v0"},
               {S_tc_p_Tuple2, "'(,)", 2, "v0 -> v1 -> Tuple2 v0 v1"}};
  for (const Case& c : cases) {
    meta::TyCon t = meta::tycon(c.record);
    EXPECT_EQ(t.module, S_trModule);
    EXPECT_STREQ(meta::text(t.name), c.name);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(meta::show(t.kind), c.kind);
  }
  // The kinds of Unit and Solo are compared by identity with the shared kind representations, not
  // just by their rendering.
  EXPECT_EQ(meta::tycon(S_tcUnit).kind, KT::krep_S_star);
  EXPECT_EQ(meta::tycon(S_tcSolo).kind, KT::krep_S_star_Arr_star);
  auto [package, module] = meta::module(S_trModule);
  EXPECT_STREQ(package, "kiv-core");
  EXPECT_STREQ(module, "Kiv.Tuple");
}

// The kinds of Tuple2 .. Tuple64 are one chain; '(,) .. take their arity's variables in order.
TEST(TupleMetadata, FamilyKindsAreOneChain) {
  // Starts at `* -> *`, the kind of Solo. Each round checks that TupleN's kind is an arrow node
  // (tag 4) from `*` to the kind of Tuple(N-1). For example, Tuple2 is `* -> (* -> *)` and Tuple3
  // is `* -> Tuple2's kind`.
  Ref smaller = Kiv::Types::krep_S_star_Arr_star;
  for (int n = 2; n <= 64; n++) {
    SCOPED_TRACE(n);
    meta::TyCon tc = meta::tycon(meta::record("Kiv::Tuple", "S_tcTuple" + std::to_string(n)));
    EXPECT_EQ(meta::text(tc.name), "Tuple" + std::to_string(n));
    EXPECT_EQ(tc.count, 0);
    ASSERT_EQ(tc.kind.tag(), 4u);
    EXPECT_EQ(rts::field(tc.kind.obj(), 0), Kiv::Types::krep_S_star);
    EXPECT_EQ(rts::field(tc.kind.obj(), 1), smaller);
    smaller = tc.kind;

    meta::TyCon con = meta::tycon(meta::record("Kiv::Tuple", "S_tc_p_Tuple" + std::to_string(n)));
    // The promoted constructor's name has n-1 commas, so n = 3 gives `'(,,)`.
    EXPECT_EQ(meta::text(con.name), "'(" + std::string(n - 1, ',') + ")");
    EXPECT_EQ(con.count, n);
    Ref k = con.kind;
    // Walks exactly n arrow nodes through field 1, checking that the argument of arrow i shows as
    // `v`i.
    for (int i = 0; i < n; i++, k = rts::field(k.obj(), 1)) {
      ASSERT_EQ(k.tag(), 4u);
      EXPECT_EQ(meta::show(rts::field(k.obj(), 0)), "v" + std::to_string(i));
    }
    // After the n arrows comes a tag-1 application node: field 0 is the TupleN record and field 1
    // is the list of its n arguments, v0 to v(n-1).
    ASSERT_EQ(k.tag(), 1u);
    EXPECT_EQ(rts::field(k.obj(), 0), meta::record("Kiv::Tuple", "S_tcTuple" + std::to_string(n)));
    rts::RefVector args = meta::elements(rts::field(k.obj(), 1));
    ASSERT_EQ(args.size(), size_t(n));
    for (int i = 0; i < n; i++) EXPECT_EQ(meta::show(args[i]), "v" + std::to_string(i));
  }
}

}  // namespace
