// Module Text.XHtml.BlockTable: joining tables, measuring them and making their rows.
#include "Text/XHtml/BlockTable.hpp"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "Text/XHtml/Internals/Output.hpp"

namespace Text::XHtml::BlockTable {

/*
 * Note [Laying out block tables]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * `single`, `beside` and `above` make tables whose placing function is a closure of one of three
 * functions of this file over what the table was made from:
 *
 *   place_single  v                      the row [(v, (x + 1, y + 1))], then the rows that follow
 *   place_beside  order, left, right     the rows of the two side by side
 *   place_above   order, upper, lower    the rows of the upper table, then those of the lower one
 *
 * `order` is the one comparison of the two heights (beside) or widths (above) that says which
 * side is stretched, a suspension shared by every application of the placing function.  The width
 * and height of a joined table are suspensions of the sum or the larger of its parts' extents.  A
 * placing function that is none of the three (a Table a caller made) is applied as it is.
 *
 * Joining evaluates nothing, not even the two tables: they are evaluated when the layout first
 * needs them (an extent, an order, a row), the first before the second, as joining them at once
 * would.  So a chain or nest of tables of any depth, built lazily (aboves of a long list, the debug
 * view of deep markup), is built one step at a time, and no table is evaluated from inside the
 * evaluation of another.
 *
 * Nothing here recurses with the depth of the tables:
 *   - an extent is evaluated by evaluate_extent, which evaluates first, deepest first and with a
 *     stack of its own, the suspended extents of the joined tables below it; each then runs with
 *     both its parts' extents known.  A table that contains itself meets its own extent being
 *     evaluated and raises the run-time layer's non-termination exception.
 *   - rows are made by the row machine (Note [The row machine]).
 */

namespace {

using rts::Ref;
using Text::XHtml::Internals::output::value_now;
namespace KT = Kiv::Types;

constexpr unsigned kPlace = 0, kWidth = 1, kHeight = 2;  // the fields of Table

Ref part(Ref table, unsigned i) { return rts::field(table.obj(), Table_slot[i]); }

// Int arithmetic wraps around, as the language's does.
int64_t plus(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t minus(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

// The Ints 0 to 255 as static boxes: the extents and spans of most tables allocate nothing.
constexpr int64_t kStaticInts = 256;
#define KIV_INT(n)              \
  {                             \
    &KT::I_h_info.info, { (n) } \
  }
#define KIV_INT8(n)                                                                           \
  KIV_INT(n), KIV_INT(n + 1), KIV_INT(n + 2), KIV_INT(n + 3), KIV_INT(n + 4), KIV_INT(n + 5), \
      KIV_INT(n + 6), KIV_INT(n + 7)
#define KIV_INT64(n)                                                                  \
  KIV_INT8(n), KIV_INT8(n + 8), KIV_INT8(n + 16), KIV_INT8(n + 24), KIV_INT8(n + 32), \
      KIV_INT8(n + 40), KIV_INT8(n + 48), KIV_INT8(n + 56)
constinit const rts::StaticObj<1> static_ints[kStaticInts] = {KIV_INT64(0), KIV_INT64(64),
                                                              KIV_INT64(128), KIV_INT64(192)};
#undef KIV_INT64
#undef KIV_INT8
#undef KIV_INT
constinit const Ref zero = RTS_TAGGED(static_ints[0], KT::I_h_con);
constinit const Ref one = RTS_TAGGED(static_ints[1], KT::I_h_con);
// The spans of a cell that stretches over nothing, shared by every such cell.
constinit const rts::StaticObj<2> unit_spans_closure{&Kiv::Tuple::Tuple2_info.info,
                                                     {one.bits, one.bits}};
constinit const Ref unit_spans = RTS_TAGGED(unit_spans_closure, Kiv::Tuple::Tuple2_con);

Ref box(int64_t n) {
  return uint64_t(n) < uint64_t(kStaticInts) ? RTS_TAGGED(static_ints[n], KT::I_h_con) : KT::I_h(n);
}

// Both tables of a join evaluated, the first first, as joining them at once would.
void force(Ref t1, Ref t2) {
  (void)rts::eval(t1);
  (void)rts::eval(t2);
}

// ---- Extents ------------------------------------------------------------------------------------

Ref evaluate_extent(Ref e, unsigned which);

// The evaluated extent of a table.
Ref extent_of(Ref t, unsigned which) { return evaluate_extent(part(rts::eval(t), which), which); }

// The extents of joined tables: the sum, or the larger (the first when it is greater, otherwise
// the second, as Ord Int max gives).  Both tables are evaluated before either extent.
template <unsigned Which>
Ref sum_extent(Ref t1, Ref t2) {
  force(t1, t2);
  int64_t a = KT::I_h_field<0>(extent_of(t1, Which));
  return box(plus(a, KT::I_h_field<0>(extent_of(t2, Which))));
}
template <unsigned Which>
Ref max_extent(Ref t1, Ref t2) {
  force(t1, t2);
  Ref a = extent_of(t1, Which);
  Ref b = extent_of(t2, Which);
  return KT::I_h_field<0>(a) > KT::I_h_field<0>(b) ? a : b;
}
// compareInt# of the two extents: the order of a joined table.
template <unsigned Which>
Ref order_of(Ref t1, Ref t2) {
  force(t1, t2);
  int64_t a = KT::I_h_field<0>(extent_of(t1, Which));
  return Kiv::Classes::compareInt_h(a, KT::I_h_field<0>(extent_of(t2, Which)));
}

// Whether e is a suspended extent `which` of a table joined here that nobody evaluates yet; then
// t1 and t2 are the two tables it is made from.
template <auto F>
bool suspended_of(const rts::Obj* o, const rts::Info* info, Ref& t1, Ref& t2) {
  if (info != &rts::ThunkOf<F>::table.info) return false;
  using Layout = typename rts::ThunkOf<F>::Layout;
  t1 = Ref{o->words()[rts::kThunkHeaderWords + Layout::slot[0]]};
  t2 = Ref{o->words()[rts::kThunkHeaderWords + Layout::slot[1]]};
  // An evaluation that finished just now clears the payload: then it is evaluated.
  return t1.bits != 0 && t2.bits != 0;
}
bool suspended_extent(Ref e, unsigned which, Ref& t1, Ref& t2) {
  if (e.evaluated()) return false;
  const rts::Obj* o = e.obj();
  const rts::Info* info = o->info_acquire();
  if (which == kWidth)
    return suspended_of<sum_extent<kWidth>>(o, info, t1, t2) ||
           suspended_of<max_extent<kWidth>>(o, info, t1, t2);
  return suspended_of<max_extent<kHeight>>(o, info, t1, t2) ||
         suspended_of<sum_extent<kHeight>>(o, info, t1, t2);
}

// Evaluates e, an extent `which`, after the suspended extents below it, deepest first (Note
// [Laying out block tables]).  Each entry of the stack is an extent; an open one has its parts'
// extents above it, and is evaluated when it is met again.
Ref evaluate_extent(Ref e, unsigned which) {
  Ref t1, t2;
  if (!suspended_extent(e, which, t1, t2)) return rts::eval(e);
  rts::RefVector stack{e};
  std::vector<uint8_t> open{0};
  std::unordered_set<const rts::Obj*> opened;  // the open entries: the path from e down
  while (!stack.empty()) {
    Ref top = stack.back();
    if (open.back() || !suspended_extent(top, which, t1, t2) || opened.count(top.obj()) != 0) {
      // Its parts are known; or it is a caller's, or evaluated; or it is met below itself, and
      // evaluating it raises non-termination when its parts reach it again.
      if (open.back()) opened.erase(top.obj());
      stack.pop_back();
      open.pop_back();
      (void)rts::eval(top);
      continue;
    }
    open.back() = 1;
    opened.insert(top.obj());
    Ref a = part(rts::eval(t1), which);
    Ref b = part(rts::eval(t2), which);
    if (!b.evaluated()) {
      stack.push_back(b);
      open.push_back(0);
    }
    if (!a.evaluated()) {
      stack.push_back(a);
      open.push_back(0);
    }
  }
  return rts::eval(e);
}

// The extent of a table known without evaluating anything, or null.
Ref known_extent(Ref t, unsigned which) {
  Ref table = value_now(t, false);
  if (table.null()) return Ref{0};
  return value_now(part(table, which), false);
}

}  // namespace

// ---- Joining tables -----------------------------------------------------------------------------

namespace {

Ref place_single(Ref v, Ref x, Ref y, Ref rest);
// The order comes first among the captured values and the second table last, so that the
// collector, which marks the last field of an object last, follows a chain of tables joined on the
// right with few entries left waiting on its mark stack.
Ref place_beside(Ref order, Ref left, Ref right, Ref x, Ref y, Ref rest);
Ref place_above(Ref order, Ref upper, Ref lower, Ref x, Ref y, Ref rest);

// A joined table.  When both tables and their extents are evaluated already (a table built a step
// at a time from C++, say), its own are computed now rather than suspended.
template <auto Place, unsigned Stretched, auto Width, auto Height>
Ref join(Ref t1, Ref t2) {
  Ref w1 = known_extent(t1, kWidth), w2 = known_extent(t2, kWidth);
  Ref h1 = known_extent(t1, kHeight), h2 = known_extent(t2, kHeight);
  if (!w1.null() && !w2.null() && !h1.null() && !h2.null())
    return Table(rts::closure<Place>(order_of<Stretched>(t1, t2), t1, t2), Width(t1, t2),
                 Height(t1, t2));
  return Table(rts::closure<Place>(rts::thunk<order_of<Stretched>>(t1, t2), t1, t2),
               rts::thunk<Width>(t1, t2), rts::thunk<Height>(t1, t2));
}

}  // namespace

Ref single(Ref v) { return Table(rts::closure<place_single>(v), one, one); }

Ref beside(Ref left, Ref right) {
  return join<place_beside, kHeight, sum_extent<kWidth>, max_extent<kHeight>>(left, right);
}

Ref above(Ref upper, Ref lower) {
  return join<place_above, kWidth, max_extent<kWidth>, sum_extent<kHeight>>(upper, lower);
}

Ref getMatrix(Ref t) { return rts::apply(part(rts::eval(t), kPlace), zero, zero, KT::Nil); }

constinit const Ref single_closure = RTS_FUN(single);
constinit const Ref beside_closure = RTS_FUN(beside);
constinit const Ref above_closure = RTS_FUN(above);
constinit const Ref getMatrix_closure = RTS_FUN(getMatrix);

// ---- The row machine ----------------------------------------------------------------------------

namespace {

/*
 * Note [The row machine]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * The rows of a table come from a machine over a stack of items, each a part of the rows still to
 * come, the top one first:
 *
 *   kNode t x y     the rows of table t at the extra counts x and y
 *   kRows l         the rows of the list l (a caller's placing function, the rows that follow)
 *   kZip a b        the rows of the stacks a and b side by side: row i of a followed by row i of b;
 *                   once one of them has no row left, the other's rows follow alone
 *   kSeq s          the rows of the stack s (what is left of one side of a zip), put in front of
 *                   the items below without copying s
 *
 * Each demand makes one row.  The machine expands the top item until a table of one cell gives
 * its cell: above goes on with its upper table and pushes the lower one (the difference list: no
 * row is copied), beside opens a zip of the two, a caller's table becomes its own rows with the
 * rows of the items below as the rows that follow.  The table being expanded is held in locals,
 * not in an item.  For a zip it makes a row of a's stack and then one of b's, keeping the zips
 * it is inside of on a stack of its own, so tables side by side to any depth cost no native stack;
 * the cells come out left to right, and the row is put together when the step ends.  At the top of
 * the stack a list of rows is handed on as it is.
 *
 * Items are immutable heap frames: a step that fails (a table that raises) leaves the stack as it
 * was, and the next demand starts again from it.  A zip's side that runs out is replaced by kSeq
 * of the other side; a kSeq is taken apart one item at a time, each copied once, so splicing
 * costs a frame per item however deep the zips were nested.
 */
enum Item : uint64_t { kNode, kRows, kZip, kSeq };

// An item is a RowItem (BlockTable.data).
Ref item(Item kind, Ref a, Ref b, Ref c, Ref next) {
  return RowItem(a, b, c, next, uint64_t(kind));
}
Ref end_of_items() { return KT::Nil; }
bool is_end(Ref items) { return items.bits == KT::Nil.bits; }
Item kind_of(const rts::Obj* o) { return Item(RowItem_field_kind(o)); }

// The items of s in front of next.
Ref seq(Ref s, Ref next) {
  if (is_end(s)) return next;
  if (is_end(next)) return s;
  return item(kSeq, s, KT::Nil, KT::Nil, next);
}

// x + d as an Int: now when x is known, else suspended.
Ref add_later(Ref x, int64_t d) { return box(plus(KT::I_h_field<0>(rts::eval(x)), d)); }
Ref add(Ref x, int64_t d) {
  if (d == 0) return x;
  Ref v = value_now(x, false);
  return v.null() ? rts::thunk<add_later>(x, d) : box(plus(KT::I_h_field<0>(v), d));
}

Ref cell(Ref v, Ref x, Ref y) {
  Ref c = add(x, 1), r = add(y, 1);
  return Kiv::Tuple::Tuple2(
      v, c.bits == one.bits && r.bits == one.bits ? unit_spans : Kiv::Tuple::Tuple2(c, r));
}

// The difference of two evaluated extents of t1 and t2 (t1's minus t2's).
int64_t difference(Ref t1, Ref t2, unsigned which) {
  return minus(KT::I_h_field<0>(rts::eval(part(rts::eval(t1), which))),
               KT::I_h_field<0>(rts::eval(part(rts::eval(t2), which))));
}

// The extra counts of the two parts of a join at (x, y): the narrower (above) or shorter (beside)
// part takes the difference of the extents on its right or bottom edge; the extra columns of a
// beside go to its right part, the extra rows of an above to its lower part.
struct Parts {
  Ref x1, y1, x2, y2;
};
Parts above_parts(Ref upper, Ref lower, Ref order, Ref x, Ref y) {
  unsigned o = rts::con_number(rts::eval(order));
  Parts p{x, zero, x, y};
  if (o == KT::GT_con) p.x2 = add(x, difference(upper, lower, kWidth));
  if (o == KT::LT_con) p.x1 = add(x, difference(lower, upper, kWidth));
  return p;
}
Parts beside_parts(Ref left, Ref right, Ref order, Ref x, Ref y) {
  unsigned o = rts::con_number(rts::eval(order));
  Parts p{zero, y, x, y};
  if (o == KT::GT_con) p.y2 = add(y, difference(left, right, kHeight));
  if (o == KT::LT_con) p.y1 = add(y, difference(right, left, kHeight));
  return p;
}

// The pieces of one row, left to right: cells made here, and rows of callers' tables.
class Row {
 public:
  void cell(Ref c) { pieces_.push_back(c); }
  void row(Ref cells) {
    lists_.push_back(uint32_t(pieces_.size()));
    pieces_.push_back(cells);
  }
  Ref finish() {
    Ref out = KT::Nil;
    size_t list = lists_.size();
    for (size_t i = pieces_.size(); i-- > 0;) {
      if (list > 0 && lists_[list - 1] == i) {
        --list;
        out = is_end(out) ? pieces_[i]
                          : rts::thunk<Kiv::Internal::List::op_plus_plus>(pieces_[i], out);
      } else {
        out = KT::op_colon(pieces_[i], out);
      }
    }
    return out;
  }

 private:
  rts::RefVector pieces_;
  std::vector<uint32_t> lists_;  // where the rows of callers' tables stand among the pieces
};

Ref rows_of(Ref items);

// Captured value I of a placing function of this file (F is over its first N parameters).
template <auto F, size_t N, size_t I>
Ref captured(const rts::Obj* p) {
  return rts::field(p, rts::FunOf<F, N>::Layout::slot[I]);
}
// What a join's placing function captured: the order, and the two tables in the order joined.
struct Joined {
  Ref order, first, second;
};
template <auto Place>
Joined joined(const rts::Obj* p) {
  return {captured<Place, 3, 0>(p), captured<Place, 3, 1>(p), captured<Place, 3, 2>(p)};
}

struct Step {
  Ref after;      // the items after the row; null when there was no row
  Ref handed_on;  // at the top, the rows from here on when they are a list to hand on; else null
};

// One row of `s` into `row` (Note [The row machine]).  The table being expanded is kept in
// locals (t at x, y, above the items s) rather than in an item of its own.
Step next_row(Ref s, Row& row) {
  const rts::Info* single_info = &rts::FunOf<place_single, 1>::table.info;
  const rts::Info* beside_info = &rts::FunOf<place_beside, 3>::table.info;
  const rts::Info* above_info = &rts::FunOf<place_above, 3>::table.info;
  // Per open zip: the items after it, and its other side: items, or (null and) a table at its extra
  // counts; and whether its right side is being stepped.
  rts::RefVector zips;
  std::vector<uint8_t> right;
  auto open_zip = [&](Ref next, Ref other, Ref ot, Ref ox, Ref oy, bool is_right) {
    zips.insert(zips.end(), {next, other, ot, ox, oy});
    right.push_back(is_right);
  };
  // Looks for a pending kill now and then: a machine going through tables of empty rows makes
  // nothing for a long while.
  KT::KillPoll poll;
  Ref t{0}, x{0}, y{0};  // the table being expanded, above s; null when none is
  for (;;) {
    // Expand the top of s until it gives a row (`after` the items after it) or has none (null).
    Ref after{0};
    for (;;) {
      poll.step();
      if (t.null()) {
        if (is_end(s)) break;
        const rts::Obj* o = s.obj();
        Ref a = RowItem_field_a(o), next = RowItem_field_next(o);
        Item kind = kind_of(o);
        if (kind == kSeq) {
          const rts::Obj* first = a.obj();
          s = item(kind_of(first), RowItem_field_a(first), RowItem_field_b(first),
                   RowItem_field_c(first), seq(RowItem_field_next(first), next));
          continue;
        }
        if (kind == kRows) {
          if (zips.empty())
            return {Ref{0}, is_end(next)
                                ? a
                                : Kiv::Internal::List::op_plus_plus(a, rts::thunk<rows_of>(next))};
          Ref cell = rts::eval(a);
          if (cell.tag() == KT::Nil_con) {
            s = next;
            continue;
          }
          row.row(KT::op_colon_field<0>(cell));
          after = item(kRows, KT::op_colon_field<1>(cell), KT::Nil, KT::Nil, next);
          break;
        }
        if (kind == kZip) {
          open_zip(next, RowItem_field_b(o), Ref{0}, Ref{0}, Ref{0}, false);
          s = a;
          continue;
        }
        t = a;  // kNode
        x = RowItem_field_b(o);
        y = RowItem_field_c(o);
        s = next;
      }
      Ref place = rts::eval(part(rts::eval(t), kPlace));
      const rts::Obj* p = place.obj();
      const rts::Info* info = p->info_relaxed();
      if (info == single_info) {
        row.cell(cell(captured<place_single, 1, 0>(p), x, y));
        after = s;
        t = Ref{0};
        break;
      }
      if (info == above_info) {  // the upper table now, the lower one below it
        Joined j = joined<place_above>(p);
        Parts parts = above_parts(j.first, j.second, j.order, x, y);
        s = item(kNode, j.second, parts.x2, parts.y2, s);
        t = j.first;
        x = parts.x1;
        y = parts.y1;
        continue;
      }
      if (info == beside_info) {  // a zip whose left side is the left table
        Joined j = joined<place_beside>(p);
        Parts parts = beside_parts(j.first, j.second, j.order, x, y);
        open_zip(s, Ref{0}, j.second, parts.x2, parts.y2, false);
        s = end_of_items();
        t = j.first;
        x = parts.x1;
        y = parts.y1;
        continue;
      }
      // A caller's table: its rows, with the rows of the items below as the rows that follow.
      s = item(kRows, rts::apply(place, x, y, rts::thunk<rows_of>(s)), KT::Nil, KT::Nil,
               end_of_items());
      t = Ref{0};
    }
    // Hand the outcome to the zip that asked for it, if any.
    for (;;) {
      if (zips.empty()) return {after, Ref{0}};
      size_t at = zips.size() - 5;
      Ref next = zips[at], other = zips[at + 1];
      Ref ot = zips[at + 2], ox = zips[at + 3], oy = zips[at + 4];
      bool was_right = right.back();
      zips.resize(at);
      right.pop_back();
      if (!was_right) {
        if (after.null()) {  // the left side has no rows: the right side's follow alone
          s = other.null() ? next : seq(other, next);
        } else {
          open_zip(next, after, Ref{0}, Ref{0}, Ref{0}, true);
          s = other.null() ? end_of_items() : other;
        }
        t = ot;  // the right side's table, when it is one
        x = ox;
        y = oy;
        break;
      }
      // other: the left side after its row.  A zip of which a side has no items left is the
      // other side's items, as it would become at its next step.
      if (after.null() || is_end(after))
        after = seq(other, next);
      else if (is_end(other))
        after = seq(after, next);
      else
        after = item(kZip, other, after, KT::Nil, next);
    }
  }
}

// The rows of a stack of items, one made at each demand.
Ref rows_of(Ref items) {
  Row row;
  Step step = next_row(items, row);
  if (!step.handed_on.null()) return step.handed_on;
  if (step.after.null()) return KT::Nil;
  return KT::op_colon(row.finish(), rts::thunk<rows_of>(step.after));
}

// The rows that follow, as the bottom item of a stack.
Ref following(Ref rest) {
  Ref r = value_now(rest, false);
  return !r.null() && r.tag() == KT::Nil_con ? end_of_items()
                                             : item(kRows, rest, KT::Nil, KT::Nil, end_of_items());
}

Ref place_single(Ref v, Ref x, Ref y, Ref rest) {
  return KT::op_colon(KT::op_colon(cell(v, x, y), KT::Nil), rest);
}

Ref place_beside(Ref order, Ref left, Ref right, Ref x, Ref y, Ref rest) {
  Parts p = beside_parts(left, right, order, x, y);
  return rts::thunk<rows_of>(item(kZip, item(kNode, left, p.x1, p.y1, end_of_items()),
                                  item(kNode, right, p.x2, p.y2, end_of_items()), KT::Nil,
                                  following(rest)));
}

Ref place_above(Ref order, Ref upper, Ref lower, Ref x, Ref y, Ref rest) {
  Parts p = above_parts(upper, lower, order, x, y);
  return rts::thunk<rows_of>(
      item(kNode, upper, p.x1, p.y1, item(kNode, lower, p.x2, p.y2, following(rest))));
}

}  // namespace

// ---- Textual form -------------------------------------------------------------------------------

namespace {

namespace Show = Kiv::Internal::Show;

// Show [[(a, (Int, Int))]] from the Show record of a.
Ref matrix_show(Ref show) {
  return Show::Show_List(
      Show::Show_List(Show::Show_Tuple2(show, Show::Show_Tuple2(Show::Show_Int, Show::Show_Int))));
}

Ref table_shows_prec(Ref show, Ref, Ref t, Ref s) { return showsTable(show, t, s); }
Ref table_show(Ref show, Ref t) { return showTable(show, t); }
Ref table_show_list(Ref show, Ref ts, Ref s) {
  return Show::showList__(rts::closure<showsTable>(show), ts, s);
}

}  // namespace

Ref showsTable(Ref show, Ref t, Ref s) {
  return Show::shows(matrix_show(show), rts::thunk<getMatrix>(t), s);
}
Ref showTable(Ref show, Ref t) { return showsTable(show, t, KT::Nil); }
constinit const Ref showsTable_closure = RTS_FUN(showsTable);
constinit const Ref showTable_closure = RTS_FUN(showTable);

Ref Show_BlockTable(Ref show) {
  return Show::C_Show(rts::closure<table_shows_prec>(show), rts::closure<table_show>(show),
                      rts::closure<table_show_list>(show));
}
constinit const Ref Show_BlockTable_closure = RTS_FUN(Show_BlockTable);

}  // namespace Text::XHtml::BlockTable
