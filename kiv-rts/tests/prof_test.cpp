// Cost centres and cost-centre stacks: pushing, the current stack, and what fresh objects record.
// Most of it exists in the profiling build only (make test-prof); the plain build checks that
// nothing is recorded.
#include "rts/prof.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.hpp"
#include "rts/era.hpp"
#include "rts/prim.hpp"
#include "rts/rts.hpp"

namespace {

using fixtures::box;
using rts::Ref;

#ifndef KIV_PROFILING
// In the plain build no cost-centre stack exists. The context's current stack, the main stack, the
// stack of a fresh object and the list of registered centres are all null.
TEST(CostCentres, ThePlainBuildRecordsNothing) {
  EXPECT_EQ(rts::ctx()->ccs, nullptr);
  EXPECT_EQ(rts::main_ccs(), nullptr);
  EXPECT_EQ(rts::ccs_of(box(1).obj()), nullptr);
  EXPECT_EQ(rts::registered_cost_centres(), nullptr);
}
#else
using rts::CostCentre;
using rts::CostCentreStack;

// The id starts at 0, and the push below assigns a nonzero one on first use. Outer has no source
// location; inner has one.
CostCentre outer{0, "outer", "Test", nullptr, 0, 0, 0, 0, nullptr};
CostCentre inner{0, "inner", "Test", "prof_test.cpp:1", 0, 0, 0, 0, nullptr};

TEST(CostCentres, PushingMakesEachChildOnceAndFoldsARecursionIntoABackEdge) {
  CostCentreStack* main = rts::main_ccs();
  CostCentreStack* o = rts::push_cost_centre(main, &outer);
  EXPECT_NE(outer.ccID, 0) << "registered on first use";
  EXPECT_EQ(o->cc, &outer);
  EXPECT_EQ(o->prevStack, main);
  EXPECT_EQ(o->root, main);
  EXPECT_EQ(o->depth, main->depth + 1);
  uint64_t entered = o->scc_count;
  // Pushing a centre that already has a child stack returns that same stack instead of making
  // another. Each such push adds one to its entry count.
  EXPECT_EQ(rts::push_cost_centre(main, &outer), o) << "the same child again";
  EXPECT_EQ(o->scc_count, entered + 1);

  CostCentreStack* i = rts::push_cost_centre(o, &inner);
  EXPECT_EQ(i->prevStack, o);
  // outer is on i's path already: pushing it leads back to o, through an entry marked so.
  EXPECT_EQ(rts::push_cost_centre(i, &outer), o);
  // The back edge is recorded in inner's stack as its first index entry. That entry leads to o and
  // is flagged 1.
  ASSERT_NE(i->indexTable, nullptr);
  EXPECT_EQ(i->indexTable->cc, &outer);
  EXPECT_EQ(i->indexTable->ccs, o);
  EXPECT_EQ(i->indexTable->back_edge, 1);
  // O's own entry, the one leading to inner, is an ordinary child and not a back edge.
  EXPECT_EQ(o->indexTable->back_edge, 0);
}

// A scope pushes its centre on construction. It restores the previous stack on destruction,
// including when an exception unwinds through it. The context's stack and the thread object's copy
// must move together.
TEST(CostCentres, AScopeRestoresTheStackOnEveryWayOut) {
  rts::Context* c = rts::ctx();
  CostCentreStack* before = c->ccs;
  EXPECT_EQ(c->tso->cccs, before) << "the thread object shows the same stack";
  try {
    rts::CostCentreScope scope(&inner);
    EXPECT_EQ(c->ccs->cc, &inner);
    EXPECT_EQ(c->tso->cccs, c->ccs);
    throw std::runtime_error("out");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(c->ccs, before);
  EXPECT_EQ(c->tso->cccs, before);
}

TEST(CostCentres, FreshObjectsRecordTheStackAndTheEraAndAreCharged) {
  rts::CostCentreScope scope(&inner);
  CostCentreStack* s = rts::ctx()->ccs;
  uint64_t charged = s->mem_alloc;
  // The era is set only around the allocation, so the box records 41. It is reset to 0 so that
  // later allocations do not carry the era.
  setUserEra(41);
  Ref b = box(1);
  setUserEra(0);
  EXPECT_EQ(rts::ccs_of(b.obj()), s);
  EXPECT_EQ(b.obj()->prof_era, 41u);
  // The charge is one payload word plus the header, counted in bytes.
  EXPECT_EQ(s->mem_alloc - charged, (rts::kHeaderWords + 1) * sizeof(rts::Word));
  EXPECT_EQ(rts::ccs_of(fixtures::nil.obj()), nullptr) << "a static object belongs to no stack";
}

// Set by the two functions below to the stack that is current when they run.
CostCentreStack* seen = nullptr;
Ref note_stack(Ref x) {
  seen = rts::ctx()->ccs;
  return x;
}
Ref note_stack_in_io(rts::World) {
  seen = rts::ctx()->ccs;
  return box(2);
}
// The scope ends on return, so the thunk is made under inner but is run later under whatever stack
// the caller holds.
Ref made_under_inner() {
  rts::CostCentreScope scope(&inner);
  return rts::thunk<note_stack>(box(1));
}

TEST(CostCentres, AThunkRunsUnderTheStackItWasMadeUnderAndClearCCSUnderMain) {
  Ref t = made_under_inner();
  CostCentreStack* maker = rts::ccs_of(t.obj());
  EXPECT_EQ(maker->cc, &inner);
  CostCentreStack* before = rts::ctx()->ccs;
  // Demanding the thunk switches to the stack it was made under, then switches back to the
  // caller's stack.
  rts::demand(t);
  EXPECT_EQ(seen, maker);
  EXPECT_EQ(rts::ctx()->ccs, before);

  rts::CostCentreScope scope(&outer);
  Ref io = rts::fun<note_stack_in_io>();
  // Although outer is current, clearCCS_h runs the action under this library's centre pushed onto
  // MAIN. Outer is current again afterwards.
  rts::prim::clearCCS_h(io, rts::World{});
  EXPECT_EQ(seen->cc, &rts::this_library_cc) << "the program's centre, pushed onto MAIN";
  EXPECT_EQ(seen->prevStack, rts::main_ccs());
  EXPECT_EQ(rts::ctx()->ccs->cc, &outer);
}

// A region's objects lie in blocks the compact engine writes itself: a copy keeps its original's
// stack and era, and an import, whose blocks hold what another process recorded, stamps every
// object with the importing thread's.
TEST(CostCentres, RegionCopiesKeepTheirStackAndImportsTakeTheImporters) {
  constexpr rts::World w{};
  Ref original{0};
  CostCentreStack* maker = nullptr;
  {
    rts::CostCentreScope scope(&inner);
    maker = rts::ctx()->ccs;
    // The list cells and their boxes are made under inner with era 7, so the copy's fields can be
    // checked against them.
    setUserEra(7);
    original = fixtures::cons(box(1), fixtures::cons(box(2), fixtures::nil));
    setUserEra(0);
  }
  Ref region = rts::prim::compactNew_h(0, w);
  // The copy is a new object in the region, yet it keeps the original's stack and era, and so do
  // its fields.
  Ref copy = rts::prim::compactAdd_h(region, original, w);
  ASSERT_NE(copy.obj(), original.obj());
  EXPECT_EQ(rts::ccs_of(copy.obj()), maker);
  EXPECT_EQ(copy.obj()->prof_era, 7u);
  EXPECT_EQ(rts::ccs_of(rts::field(copy.obj(), 0).obj()),
            rts::ccs_of(rts::field(original.obj(), 0).obj()));

  // Export the region's blocks and import them again under another stack.
  std::vector<std::string> blocks;
  // Walks the region's blocks from the first until the next address is null, saving the bytes of
  // each.
  auto [addr, size] = rts::prim::compactGetFirstBlock_h(region, w);
  while (addr != nullptr) {
    blocks.emplace_back(reinterpret_cast<const char*>(addr), size);
    std::tie(addr, size) = rts::prim::compactGetNextBlock_h(region, addr, w);
  }
  // The import happens under outer, so the imported cells should record outer's stack and era 0
  // rather than inner's and 7.
  rts::CostCentreScope scope(&outer);
  rts::Addr first = nullptr, prev = nullptr;
  for (const std::string& b : blocks) {
    // Each new block is chained after the previous one. The first block is kept, because the fixup
    // starts from it.
    auto* p = const_cast<uint8_t*>(rts::prim::compactAllocateBlock_h(b.size(), prev, w));
    std::memcpy(p, b.data(), b.size());
    if (first == nullptr) first = p;
    prev = p;
  }
  // The fixup is given the root's old address, tag included, and returns the new region and the
  // root relocated into it.
  auto [imported, root] =
      rts::prim::compactFixupPointers_h(first, reinterpret_cast<rts::Addr>(copy.bits), w);
  ASSERT_NE(root, nullptr);
  Ref got{reinterpret_cast<rts::Word>(root)};
  // Follows the tail field while the reference carries tag 2, checking every cell the walk passes.
  for (Ref cell = got; cell.tag() == 2; cell = rts::field(cell.obj(), 1)) {
    EXPECT_EQ(rts::ccs_of(cell.obj()), rts::ctx()->ccs);
    EXPECT_EQ(cell.obj()->prof_era, 0u);
  }
  // The second element still unboxes to 2, so contents survive the relocation.
  EXPECT_EQ(fixtures::unbox(rts::field(rts::field(got.obj(), 1).obj(), 0)), 2);
  // Makes the compiler produce imported here, after all the checks on objects inside it.
  asm volatile("" : : "r"(imported.bits) : "memory");
}
#endif

}  // namespace
