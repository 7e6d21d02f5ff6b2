// Block tables: the worked layouts, random compositions against the geometry they stand for,
// callers' own tables inside joined ones, laziness and failures, the textual form, and chains and
// nests a hundred thousand deep in bounded native stack.
#include "Text/XHtml/BlockTable.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Kiv/Internal/Show.hpp"
#include "composition.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace BlockTable = Text::XHtml::BlockTable;
namespace Show = Kiv::Internal::Show;

int64_t int_of(Ref r) { return kiv::to_int(r); }

// Rows as text: "a 1 2, b 1 1; c 1 1" (value, column span, row span), the cells holding
// characters; `count` rows at most.
std::string layout_of_rows(Ref rows, size_t count = SIZE_MAX) {
  std::string out;
  for (Ref row = rts::eval(rows); row.tag() == KT::op_colon_con && count-- > 0;
       row = rts::eval(rts::field(row.obj(), 1))) {
    if (!out.empty()) out += "; ";
    bool first = true;
    for (Ref c = rts::eval(rts::field(row.obj(), 0)); c.tag() == KT::op_colon_con;
         c = rts::eval(rts::field(c.obj(), 1))) {
      auto [v, spans] = kiv::components<2>(rts::field(c.obj(), 0));
      auto [cs, rs] = kiv::components<2>(spans);
      out += (first ? "" : ", ") + std::string(1, char(kiv::to_char(v))) + " " +
             std::to_string(int_of(cs)) + " " + std::to_string(int_of(rs));
      first = false;
    }
  }
  return out;
}
std::string layout(Ref t) { return layout_of_rows(BlockTable::getMatrix(t)); }

Ref single(char c) { return BlockTable::single(KT::C_h(uint64_t(c))); }

TEST(BlockTable, TheWorkedLayouts) {
  Ref a = single('a'), b = single('b'), c = single('c'), d = single('d'), e = single('e');
  struct Case {
    const char* what;
    Ref t;
    int64_t width, height;
    const char* rows;
  } cases[] = {
      {"a", a, 1, 1, "a 1 1"},
      {"a beside b", BlockTable::beside(a, b), 2, 1, "a 1 1, b 1 1"},
      {"a above b", BlockTable::above(a, b), 1, 2, "a 1 1; b 1 1"},
      {"a beside (b above c)", BlockTable::beside(a, BlockTable::above(b, c)), 2, 2,
       "a 1 2, b 1 1; c 1 1"},
      {"(a above b) beside c", BlockTable::beside(BlockTable::above(a, b), c), 2, 2,
       "a 1 1, c 1 2; b 1 1"},
      {"(a beside b) above c", BlockTable::above(BlockTable::beside(a, b), c), 2, 2,
       "a 1 1, b 1 1; c 2 1"},
      {"a above (b beside c)", BlockTable::above(a, BlockTable::beside(b, c)), 2, 2,
       "a 2 1; b 1 1, c 1 1"},
      {"(a beside b) above (c beside (d beside e))",
       BlockTable::above(BlockTable::beside(a, b), BlockTable::beside(c, BlockTable::beside(d, e))),
       3, 2, "a 1 1, b 2 1; c 1 1, d 1 1, e 1 1"},
      {"(a above (b above c)) beside d",
       BlockTable::beside(BlockTable::above(a, BlockTable::above(b, c)), d), 2, 3,
       "a 1 1, d 1 3; b 1 1; c 1 1"},
      {"a beside ((b beside c) above d)",
       BlockTable::beside(a, BlockTable::above(BlockTable::beside(b, c), d)), 3, 2,
       "a 1 2, b 1 1, c 1 1; d 2 1"},
  };
  for (const Case& k : cases) {
    Ref t = rts::eval(k.t);
    EXPECT_EQ(int_of(rts::field(t.obj(), BlockTable::Table_slot[1])), k.width) << k.what;
    EXPECT_EQ(int_of(rts::field(t.obj(), BlockTable::Table_slot[2])), k.height) << k.what;
    EXPECT_EQ(layout(k.t), k.rows) << k.what;
  }
}

TEST(BlockTable, TextualForm) {
  Ref ab = BlockTable::beside(BlockTable::single(KT::I_h(1)), BlockTable::single(KT::I_h(2)));
  EXPECT_EQ(text(BlockTable::showTable(Show::Show_Char, single('a'))), "[[('a',(1,1))]]");
  EXPECT_EQ(text(BlockTable::showTable(Show::Show_Int, ab)), "[[(1,(1,1)),(2,(1,1))]]");
  EXPECT_EQ(text(BlockTable::showsTable(
                Show::Show_Int, BlockTable::above(ab, BlockTable::single(KT::I_h(-3))), str("!"))),
            "[[(1,(1,1)),(2,(1,1))],[(-3,(2,1))]]!");
  Ref show = BlockTable::Show_BlockTable(Show::Show_Int);
  for (int64_t prec : {0, 11})
    EXPECT_EQ(text(rts::apply(Show::showsPrec(show), KT::I_h(prec), ab, KT::Nil)),
              "[[(1,(1,1)),(2,(1,1))]]");
  EXPECT_EQ(text(rts::apply(Show::show(show), ab)), "[[(1,(1,1)),(2,(1,1))]]");
  EXPECT_EQ(text(rts::apply(Show::showList(show),
                            kiv::make_list({ab, BlockTable::single(KT::I_h(7))}), str("."))),
            "[[[(1,(1,1)),(2,(1,1))]],[[(7,(1,1))]]].");
}

// ---- Random compositions against their geometry -------------------------------------------------

// A caller's own table around t: a placing function that hands on to t's, and extents read from
// t when asked for.
Ref forward(Ref t, Ref x, Ref y, Ref rest) {
  return rts::apply(rts::field(rts::eval(t).obj(), BlockTable::Table_slot[0]), x, y, rest);
}
Ref width_of(Ref t) { return rts::field(rts::eval(t).obj(), BlockTable::Table_slot[1]); }
Ref height_of(Ref t) { return rts::field(rts::eval(t).obj(), BlockTable::Table_slot[2]); }
Ref opaque(Ref t) {
  return BlockTable::Table(rts::closure<forward>(t), kiv::suspend<width_of>(t),
                           kiv::suspend<height_of>(t));
}
Ref identity(Ref x) { return x; }

Ref build(const composition::Composition& k, int i) {
  using composition::Shape;
  const Shape& s = k.nodes[size_t(i)];
  Ref t = s.kind == Shape::kLeaf     ? BlockTable::single(KT::I_h(s.leaf))
          : s.kind == Shape::kBeside ? BlockTable::beside(build(k, s.left), build(k, s.right))
                                     : BlockTable::above(build(k, s.left), build(k, s.right));
  if (s.opaque) t = opaque(t);
  return s.suspended ? kiv::suspend<identity>(t) : t;
}

// The rows of a matrix of Int cells as (value, column span, row span).
composition::Rows rows_of(Ref matrix) {
  composition::Rows out;
  for (Ref row = rts::eval(matrix); row.tag() == KT::op_colon_con;
       row = rts::eval(rts::field(row.obj(), 1))) {
    out.emplace_back();
    for (Ref c = rts::eval(rts::field(row.obj(), 0)); c.tag() == KT::op_colon_con;
         c = rts::eval(rts::field(c.obj(), 1))) {
      auto [v, spans] = kiv::components<2>(rts::field(c.obj(), 0));
      auto [cs, rs] = kiv::components<2>(spans);
      out.back().push_back({int_of(v), int_of(cs), int_of(rs)});
    }
  }
  return out;
}

// Random compositions of up to 200 cells, some joins wrapped as a caller's table and some
// suspended: read back with the placement rule of HTML tables, the cells tile the grid exactly once
// and each lies where the composition puts it.
TEST(BlockTable, RandomCompositionsTileTheirGrid) {
  std::mt19937 rng(40);
  for (int round = 0; round < 300; ++round) {
    composition::Composition k(rng, 1 + int(rng() % 200));
    Ref t = build(k, k.root);
    std::string what = "round " + std::to_string(round);
    EXPECT_EQ(k.check(rows_of(BlockTable::getMatrix(t))), "") << what;
    EXPECT_EQ(int_of(width_of(t)), k.nodes[size_t(k.root)].width) << what;
    EXPECT_EQ(int_of(height_of(t)), k.nodes[size_t(k.root)].height) << what;
  }
}

// A placing function applied to extra counts and rows of its own: the right- and bottom-edge cells
// take the extra counts, and the rows that follow come after the table's own, the very list given.
TEST(BlockTable, PlacingFunctionsTakeExtraCountsAndFollowingRows) {
  Ref follow = kiv::make_list({kiv::make_list({})});
  struct Case {
    const char* what;
    Ref t;
    const char* rows;
  } cases[] = {
      {"beside", BlockTable::beside(single('a'), BlockTable::above(single('b'), single('c'))),
       "a 1 5, b 3 1; c 3 4"},
      {"above", BlockTable::above(BlockTable::beside(single('a'), single('b')), single('c')),
       "a 1 1, b 3 1; c 4 4"},
      {"single", single('a'), "a 3 4"},
  };
  for (const Case& k : cases) {
    Ref place = rts::field(rts::eval(k.t).obj(), BlockTable::Table_slot[0]);
    Ref rows = rts::apply(place, KT::I_h(2), KT::I_h(3), follow);
    size_t own = size_t(std::count(k.rows, k.rows + std::strlen(k.rows), ';') + 1);
    EXPECT_EQ(layout_of_rows(rows, own), k.rows) << k.what;
    Ref after = rts::eval(rows);
    for (size_t i = 0; i < own; ++i) after = rts::eval(rts::field(after.obj(), 1));
    EXPECT_EQ(after.bits, rts::eval(follow).bits) << k.what;
  }
}

// ---- Laziness and failures ----------------------------------------------------------------------

TEST(BlockTable, NothingIsEvaluatedBeforeTheLayoutNeedsIt) {
  // Cells are placed, never looked at.
  Ref t = BlockTable::above(BlockTable::single(failing("cell a")),
                            BlockTable::beside(BlockTable::single(failing("cell b")),
                                               BlockTable::single(failing("cell c"))));
  Ref rows = rts::eval(BlockTable::getMatrix(t));
  auto [cs, rs] = kiv::components<2>(
      kiv::components<2>(rts::field(rts::eval(rts::field(rows.obj(), 0)).obj(), 0))[1]);
  EXPECT_EQ(int_of(cs), 2);
  EXPECT_EQ(int_of(rs), 1);

  // Joining evaluates neither table; the layout evaluates the first before the second.
  Ref bad = BlockTable::beside(failing("first"), failing("second"));
  Ref bad2 = BlockTable::above(single('a'), failing("below"));
  Reading r = read_until_error(rts::thunk<BlockTable::showTable>(Show::Show_Char, bad));
  EXPECT_EQ(r.read, "");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_NE(r.error->find("first"), std::string::npos) << *r.error;
  EXPECT_THROW(kiv::to_int(width_of(bad2)), rts::LangException);
  EXPECT_THROW(kiv::to_int(width_of(bad2)), rts::LangException);  // again, as it was

  // A caller's table whose extents fail: the order of a join needs them, a cell's spans do not.
  Ref unmeasured =
      BlockTable::Table(rts::field(rts::eval(single('x')).obj(), BlockTable::Table_slot[0]),
                        failing("no width"), failing("no height"));
  EXPECT_EQ(layout(unmeasured), "x 1 1");
  r = read_until_error(rts::thunk<BlockTable::showTable>(
      Show::Show_Char, BlockTable::beside(single('a'), unmeasured)));
  ASSERT_TRUE(r.error.has_value());
  EXPECT_NE(r.error->find("no height"), std::string::npos) << *r.error;
}

// A caller's table of one row that fails when it is placed (its extents are fine).
Ref failing_place(Ref, Ref, Ref) {
  return Kiv::Internal::Exception::errorWithoutStackTrace(str("row three"));
}

// A table that fails half-way down: the rows above it are read, the failing row raises, and asking
// again raises again rather than going on from a broken state.
TEST(BlockTable, RowsBeforeAFailureAreRead) {
  Ref bad = BlockTable::Table(RTS_FUN(failing_place), KT::I_h(1), KT::I_h(1));
  Ref t = BlockTable::above(BlockTable::beside(single('a'), single('b')),
                            BlockTable::above(single('c'), BlockTable::above(bad, single('d'))));
  Ref rows = rts::eval(BlockTable::getMatrix(t));
  EXPECT_EQ(kiv::to_vector(rts::field(rows.obj(), 0)).size(), 2u);
  Ref second = rts::eval(rts::field(rows.obj(), 1));
  EXPECT_EQ(kiv::to_vector(rts::field(second.obj(), 0)).size(), 1u);
  for (int i = 0; i < 2; ++i)
    EXPECT_THROW((void)rts::eval(rts::field(second.obj(), 1)), rts::LangException);
}

// A table that contains itself has no extent: its layout raises instead of running for ever.
Ref loop_table();
kiv::Root loop_cell;
Ref loop_table() { return BlockTable::above(single('a'), loop_cell.get()); }

TEST(BlockTable, ATableThatContainsItselfRaises) {
  loop_cell.set(kiv::suspend<loop_table>());
  EXPECT_THROW(kiv::to_int(width_of(loop_cell.get())), rts::LangException);
  EXPECT_THROW((void)rts::eval(BlockTable::getMatrix(loop_cell.get())), rts::LangException);
}

// ---- Depth --------------------------------------------------------------------------------------

constexpr int kDepth = int(rts::gc_stress_size(100000, 1500));
constexpr int kNoteEvery = 1000;

uintptr_t lowest, highest;
int notes;
void note() {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  ++notes;
}
void reset_notes() {
  lowest = UINTPTR_MAX;
  highest = 0;
  notes = 0;
}

// A one-cell table of a caller's that notes the stack when it is measured and placed.
Ref noting_place(Ref v, Ref x, Ref y, Ref rest) {
  note();
  Ref spans = kiv::make_tuple(KT::I_h(int_of(x) + 1), KT::I_h(int_of(y) + 1));
  return KT::op_colon(KT::op_colon(kiv::make_tuple(v, spans), KT::Nil), rest);
}
Ref noting_one() {
  note();
  return KT::I_h(1);
}
Ref leaf(int i) {
  if (i % kNoteEvery != 0) return BlockTable::single(KT::I_h(i));
  return BlockTable::Table(rts::closure<noting_place>(KT::I_h(i)), kiv::suspend<noting_one>(),
                           kiv::suspend<noting_one>());
}

constexpr uintptr_t kStackBound = 64 * 1024;

// Chains of a hundred thousand joins, nested to the left and to the right, built a join at a time
// (each join's extents known at once) and built lazily (each join over a suspension).
TEST(BlockTable, ChainsAHundredThousandLong) {
  using Join = Ref (*)(Ref, Ref);
  for (Join join : {static_cast<Join>(BlockTable::above), static_cast<Join>(BlockTable::beside)}) {
    bool is_above = join == static_cast<Join>(BlockTable::above);
    for (int shape = 0; shape < 4; ++shape) {
      bool to_left = shape & 1, lazily = shape & 2;
      reset_notes();
      Ref t = leaf(0);
      for (int i = 1; i < kDepth; ++i) {
        Ref prev = lazily ? kiv::suspend<identity>(t) : t;
        t = to_left ? join(prev, leaf(i)) : join(leaf(i), prev);
      }
      std::string what = std::string(is_above ? "above" : "beside") +
                         (to_left ? " left" : " right") + (lazily ? " lazily" : "");
      EXPECT_EQ(int_of(width_of(t)), is_above ? 1 : kDepth) << what;
      EXPECT_EQ(int_of(height_of(t)), is_above ? kDepth : 1) << what;
      size_t rows = 0, cells = 0;
      int64_t sum = 0;
      Ref matrix = BlockTable::getMatrix(t);
      t = Ref{0};
      for (Ref row = rts::eval(matrix); row.tag() == KT::op_colon_con;
           row = rts::eval(rts::field(row.obj(), 1))) {
        matrix = Ref{0};
        ++rows;
        for (Ref c = rts::eval(rts::field(row.obj(), 0)); c.tag() == KT::op_colon_con;
             c = rts::eval(rts::field(c.obj(), 1))) {
          ++cells;
          sum += int_of(kiv::components<2>(rts::field(c.obj(), 0))[0]);
        }
      }
      EXPECT_EQ(rows, is_above ? size_t(kDepth) : 1u) << what;
      EXPECT_EQ(cells, size_t(kDepth)) << what;
      EXPECT_EQ(sum, int64_t(kDepth) * (kDepth - 1) / 2) << what;
      EXPECT_GE(notes, kDepth / kNoteEvery) << what;
      EXPECT_LT(highest - lowest, kStackBound) << what;
    }
  }
}

// A nest as deep: each level a cell on top of (a bar beside the next level) on top of a cell, the
// shape of the debug view's boxes.  Width and height grow with the depth; every row holds at most
// two cells.
TEST(BlockTable, NestsAHundredThousandDeep) {
  reset_notes();
  Ref t = leaf(0);
  for (int i = 1; i < kDepth; ++i)
    t = BlockTable::above(
        leaf(3 * i),
        BlockTable::above(BlockTable::beside(leaf(3 * i + 1), kiv::suspend<identity>(t)),
                          leaf(3 * i + 2)));
  EXPECT_EQ(int_of(width_of(t)), kDepth);
  EXPECT_EQ(int_of(height_of(t)), 2 * int64_t(kDepth) - 1);
  size_t rows = 0, cells = 0;
  Ref matrix = BlockTable::getMatrix(t);
  t = Ref{0};
  for (Ref row = rts::eval(matrix); row.tag() == KT::op_colon_con;
       row = rts::eval(rts::field(row.obj(), 1))) {
    matrix = Ref{0};
    ++rows;
    size_t n = kiv::to_vector(rts::field(row.obj(), 0)).size();
    EXPECT_LE(n, 2u);
    cells += n;
  }
  EXPECT_EQ(rows, 2 * size_t(kDepth) - 1);
  EXPECT_EQ(cells, 3 * size_t(kDepth) - 2);
  EXPECT_GE(notes, kDepth / kNoteEvery);
  EXPECT_LT(highest - lowest, kStackBound);
}

}  // namespace
