// The constraint tuples of Kiv.Classes: records, instances, superclass selectors and metadata.
#include "Kiv/CTuples.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "meta_support.hpp"

namespace {

using namespace Kiv::Classes;
using rts::Ref;

std::atomic<int> evaluations{0};
Ref one() {
  evaluations++;
  return Kiv::Types::I_h(1);
}
Ref two() {
  evaluations++;
  return Kiv::Types::I_h(2);
}
Ref three() {
  evaluations++;
  return Kiv::Types::I_h(3);
}
Ref boom() { rts::raise_divide_by_zero(); }

using Kiv::Types::unbox_int;

// Each selector of CTuple3 gives its own component, evaluated, and evaluates no other.
TEST(CTuples, SelectorsEvaluateTheirComponentOnly) {
  struct Case {
    Ref (*select)(Ref);
    int64_t value;
  } cases[] = {{S_p0CTuple3, 1}, {S_p1CTuple3, 2}, {S_p2CTuple3, 3}};
  for (const Case& c : cases) {
    evaluations = 0;
    Ref r = CTuple3(rts::thunk<one>(), rts::thunk<two>(), rts::thunk<three>());
    EXPECT_EQ(evaluations, 0) << "building evaluates nothing";
    Ref v = c.select(r);
    EXPECT_TRUE(v.evaluated());
    EXPECT_EQ(unbox_int(v), c.value);
    EXPECT_EQ(evaluations, 1);
  }
}

// A raising component is never touched by another component's selector; a raising record or the
// selected component raises through.
TEST(CTuples, SelectorsAndExceptions) {
  Ref r = CTuple2(rts::thunk<boom>(), Kiv::Types::I_h(5));
  EXPECT_EQ(unbox_int(S_p1CTuple2(r)), 5);
  EXPECT_THROW(S_p0CTuple2(r), rts::LangException);
  EXPECT_THROW(S_p0CSolo(rts::thunk<boom>()), rts::LangException);

  const Ref args[] = {Kiv::Types::I_h(8), Kiv::Types::I_h(9)};
  Ref suspended = rts::suspend_apply_n(CTuple2_closure, args, 2u);
  EXPECT_EQ(unbox_int(S_p0CTuple2(suspended)), 8);
  EXPECT_EQ(unbox_int(S_p0CSolo(CSolo(rts::thunk<two>()))), 2);
}

// The last selector of the largest member reads the 64th field.
TEST(CTuples, LargestMember) {
  Ref r = [&]<size_t... I>(std::index_sequence<I...>) {
    return CTuple64(Kiv::Types::I_h(int64_t(I) + 100)...);
  }
  (std::make_index_sequence<64>{});
  EXPECT_TRUE(meta::is(r, CTuple64_info.info));
  EXPECT_EQ(unbox_int(S_p63CTuple64(r)), 163);
  EXPECT_EQ(unbox_int(S_p0CTuple64(r)), 100);
}

// An instance is the constructor under a second name: same constructor, same fields, fresh records.
TEST(CTuples, InstanceBuildsWhatTheConstructorBuilds) {
  Ref a = Kiv::Types::I_h(1), b = Kiv::Types::I_h(2);
  Ref x = CTuple2(a, b), y = CTuple2_instance(a, b), z = CTuple2_instance(a, b);
  for (Ref r : {x, y, z}) {
    EXPECT_EQ(r.tag(), 1u);
    EXPECT_TRUE(meta::is(r, CTuple2_info.info));
    EXPECT_EQ(rts::field(r.obj(), 0), a);
    EXPECT_EQ(rts::field(r.obj(), 1), b);
  }
  EXPECT_NE(x, y);
  EXPECT_NE(y, z);
  EXPECT_TRUE(meta::is(CSolo_instance(a), CSolo_info.info));
  EXPECT_EQ(rts::apply(CTuple2_instance_closure, a, b).tag(), 1u);
}

// The instance CUnit is a static record of its own; the table maps constructor 1 to the shared one.
TEST(CTuples, UnitRecords) {
  EXPECT_NE(CUnit_instance, CUnit);
  for (Ref r : {CUnit, CUnit_instance}) {
    EXPECT_EQ(r.tag(), 1u);
    EXPECT_EQ(rts::con_number(r), 1u);
    EXPECT_TRUE(meta::is(r, CUnit_info.info));
  }
  EXPECT_EQ(CUnit_closure_tbl[0], CUnit);
  EXPECT_STREQ(rts::con_desc(&CUnit_info.info), "kiv-core:Kiv.Classes.CUnit");
  EXPECT_STREQ(rts::con_desc(&CTuple64_info.info), "kiv-core:Kiv.Classes.CTuple64");
}

// ---- Metadata -----------------------------------------------------------------------------------

std::string member(int n) {
  return n == 0 ? "CUnit" : n == 1 ? "CSolo" : "CTuple" + std::to_string(n);
}

// Class kinds chain down to Constraint; constructors apply their class to variables 0 .. N-1.
TEST(CTupleMetadata, KindsChainAndConstructorsApplyTheirClass) {
  Ref lower{0};
  for (int n = 0; n <= 64; n++) {
    SCOPED_TRACE(member(n));
    Ref cls = meta::record("Kiv::Classes", "S_tc" + member(n));
    meta::TyCon tc = meta::tycon(cls);
    EXPECT_EQ(tc.module, S_trModule);
    EXPECT_EQ(meta::text(tc.name), member(n));
    EXPECT_EQ(tc.count, 0);
    if (n == 0) {
      EXPECT_EQ(tc.kind, Kiv::Types::krep_S_Constraint);
    } else {
      ASSERT_EQ(tc.kind.tag(), 4u);
      EXPECT_EQ(rts::field(tc.kind.obj(), 0), Kiv::Types::krep_S_Constraint);
      EXPECT_EQ(rts::field(tc.kind.obj(), 1), lower);
    }
    lower = tc.kind;

    meta::TyCon con = meta::tycon(meta::record("Kiv::Classes", "S_tc_p_" + member(n)));
    EXPECT_EQ(con.module, S_trModule);
    EXPECT_EQ(meta::text(con.name), "'" + member(n));
    EXPECT_EQ(con.count, n);
    ASSERT_EQ(con.kind.tag(), 1u);
    EXPECT_EQ(rts::field(con.kind.obj(), 0), cls);
    rts::RefVector args = meta::elements(rts::field(con.kind.obj(), 1));
    ASSERT_EQ(args.size(), size_t(n));
    for (int i = 0; i < n; i++) EXPECT_EQ(meta::show(args[i]), "v" + std::to_string(i));
  }
}

}  // namespace
