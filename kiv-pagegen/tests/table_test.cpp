// Tables of markup: cells and their span attributes, joining values of both HTMLTABLE types, the
// errors of empty lists, simpleTable, the standard classes, random compositions rendered and read
// back by the placement rule (and valid XHTML), and rendering time linear in the size of a table.
#include "Text/XHtml/Table.hpp"

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "Kiv/Internal/Show.hpp"
#include "Text/XHtml/Strict.hpp"
#include "composition.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace Table = Text::XHtml::Table;
namespace BlockTable = Text::XHtml::BlockTable;
namespace Strict = Text::XHtml::Strict;
namespace Show = Kiv::Internal::Show;

const Ref H = Table::HTMLTABLE_Html;
const Ref HT = Table::HTMLTABLE_HtmlTable;

Ref td(const char* s) { return Strict::td(txt(s)); }
Ref render(Ref table) { return rts::thunk<Table::renderTable>(table); }
Ref attrs(std::initializer_list<Ref> as) { return kiv::make_list(as); }

TEST(Table, CellsCarryTheirSpans) {
  Ref aligned = XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, td("a"),
                                        attrs({Strict::align(str("left"))}));
  Ref abc = Table::above(HT, H, Table::above(H, H, td("a"), td("b")), td("c"));
  struct Case {
    const char* what;
    Ref table;
    const char* rows;
  } cases[] = {
      {"a cell beside two spans two rows",
       Table::beside(H, HT, td("a"), Table::above(H, H, td("b"), td("c"))),
       "<tr><td rowspan=\"2\">a</td><td>b</td></tr><tr><td>c</td></tr>"},
      {"spans follow a cell's own attributes",
       Table::above(H, HT, aligned, Table::beside(H, H, td("b"), td("c"))),
       "<tr><td align=\"left\" colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr>"},
      {"colspan before rowspan",
       Table::beside(HT, HT, abc,
                     Table::above(HT, H, Table::beside(H, H, td("y"), td("z")), td("x"))),
       "<tr><td>a</td><td>y</td><td>z</td></tr><tr><td>b</td><td colspan=\"2\" rowspan=\"2\">x</td>"
       "</tr><tr><td>c</td></tr>"},
      {"every top-level element of a cell takes them",
       Table::above(H, HT, cat({td("a"), Strict::th(txt("h"))}),
                    Table::beside(H, H, td("b"), td("c"))),
       "<tr><td colspan=\"2\">a</td><th colspan=\"2\">h</th></tr><tr><td>b</td><td>c</td></tr>"},
      {"text at the top of a cell takes none",
       Table::above(H, HT, cat({txt("t"), Strict::td(txt("u"))}),
                    Table::beside(H, H, td("b"), td("c"))),
       "<tr>t<td colspan=\"2\">u</td></tr><tr><td>b</td><td>c</td></tr>"},
      {"nested elements keep theirs",
       Table::above(H, HT, Strict::td(Strict::td(txt("in"))),
                    Table::beside(H, H, td("b"), td("c"))),
       "<tr><td colspan=\"2\"><td>in</td></td></tr><tr><td>b</td><td>c</td></tr>"},
      {"the operator forms", Table::op_lt_minus_gt(H, H, td("a"), td("b")),
       "<tr><td>a</td><td>b</td></tr>"},
      {"</>", rts::apply(Table::op_lt_slash_gt_closure, H, H, td("a"), td("b")),
       "<tr><td>a</td></tr><tr><td>b</td></tr>"},
      {"besides of one", Table::besides(H, kiv::make_list({td("a")})), "<tr><td>a</td></tr>"},
      {"aboves of one table", Table::aboves(HT, kiv::make_list({abc})),
       "<tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr>"},
      {"besides", Table::besides(H, kiv::make_list({td("a"), td("b"), td("c")})),
       "<tr><td>a</td><td>b</td><td>c</td></tr>"},
      {"cell", Table::cell(H, td("a")), "<tr><td>a</td></tr>"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(render(c.table)), c.rows) << c.what;
}

TEST(Table, SimpleTable) {
  Ref rows = kiv::make_list({kiv::make_list({txt("a"), txt("b")}), kiv::make_list({txt("c")})});
  EXPECT_EQ(compact(Table::simpleTable(KT::Nil, KT::Nil, rows)),
            "<table><tr><td>a</td><td>b</td></tr><tr><td colspan=\"2\">c</td></tr></table>");
  Ref ta = attrs({Strict::border(KT::I_h(1))}), ca = attrs({Strict::align(str("right"))});
  EXPECT_EQ(compact(Table::simpleTable(ta, ca, rows)),
            "<table border=\"1\"><tr><td align=\"right\">a</td><td align=\"right\">b</td></tr>"
            "<tr><td align=\"right\" colspan=\"2\">c</td></tr></table>");
}

// Text, then a table that raises: the text is read, then the error, with its message and the call
// site of this library it names.  (A printer looks at an element's content before its "<".)
void expect_error(Ref table, const char* message) {
  Reading r = read_until_error(
      XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, cat({txt("before"), table})));
  EXPECT_EQ(r.read, "before");
  ASSERT_TRUE(r.error.has_value()) << message;
  EXPECT_EQ(r.error->rfind(message, 0), 0u) << *r.error;
  EXPECT_NE(r.error->find("kiv-pagegen:Text.XHtml.Table"), std::string::npos) << *r.error;
}

TEST(Table, EmptyListsRaiseWhenTheTableIsRendered) {
  // The results come at once; the errors are raised when they are laid out.
  Ref none = Table::aboves(H, KT::Nil), nothing = Table::besides(HT, KT::Nil);
  expect_error(Strict::table(render(none)), "aboves []");
  expect_error(Strict::table(render(nothing)), "besides []");
  expect_error(Table::simpleTable(KT::Nil, KT::Nil, KT::Nil), "aboves []");
  Ref with_empty_row = kiv::make_list({kiv::make_list({txt("a")}), KT::Nil});
  expect_error(Table::simpleTable(KT::Nil, KT::Nil, with_empty_row), "besides []");
  // The first table's cell is made first.
  Ref both = Table::beside(H, H, failing("first cell"), failing("second cell"));
  Reading r = read_until_error(
      XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, Strict::table(render(both))));
  EXPECT_EQ(r.read, "<table>");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "first cell");
}

TEST(Table, StandardClasses) {
  Ref one = Table::beside(H, H, td("a"), td("b")), two = Table::cell(H, td("c"));
  EXPECT_EQ(compact(rts::apply(XHtmlInternals::toHtml(Table::HTML_HtmlTable), one)),
            "<tr><td>a</td><td>b</td></tr>");
  EXPECT_EQ(compact(rts::apply(XHtmlInternals::toHtmlFromList(Table::HTML_HtmlTable),
                               kiv::make_list({one, two}))),
            "<tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>");
  std::string shown = text(rts::apply(Show::show(XHtmlInternals::Show_Html), render(one)));
  EXPECT_EQ(shown, "<tr\n><td\n  >a</td\n  ><td\n  >b</td\n  ></tr\n>");
  EXPECT_EQ(text(rts::apply(Show::show(Table::Show_HtmlTable), one)), shown);
  for (int64_t prec : {0, 11})
    EXPECT_EQ(
        text(rts::apply(Show::showsPrec(Table::Show_HtmlTable), KT::I_h(prec), one, str("!"))),
        shown + "!");
  EXPECT_EQ(
      text(rts::apply(Show::showList(Table::Show_HtmlTable), kiv::make_list({one, two}), KT::Nil)),
      "[" + shown + "," + text(rts::apply(Show::show(Table::Show_HtmlTable), two)) + "]");
}

// ---- Random compositions ------------------------------------------------------------------------

Ref strict_page(Ref body) {
  return cat({Strict::header(Strict::thetitle(txt("t"))), Strict::body(body)});
}

Ref build(const composition::Composition& k, int i) {
  using composition::Shape;
  const Shape& s = k.nodes[size_t(i)];
  if (s.kind == Shape::kLeaf)
    return Table::cell(H, Strict::td(txt(("c" + std::to_string(s.leaf)).c_str())));
  Ref l = build(k, s.left), r = build(k, s.right);
  Ref t = s.kind == Shape::kBeside ? Table::beside(HT, HT, l, r) : Table::above(HT, HT, l, r);
  return s.suspended ? kiv::suspend<Table::cell>(HT, t) : t;
}

// The rows of a compact rendering: each td's number and its colspan and rowspan (1 without).
composition::Rows read_rows(const std::string& html) {
  composition::Rows rows;
  size_t at = 0;
  auto number_after = [&](const std::string& key, size_t from, size_t to) -> int64_t {
    size_t k = html.find(key, from);
    return k < to ? std::stoll(html.substr(k + key.size())) : 1;
  };
  while ((at = html.find('<', at)) != std::string::npos) {
    if (html.compare(at, 4, "<tr>") == 0) rows.emplace_back();
    if (html.compare(at, 3, "<td") == 0) {
      size_t close = html.find('>', at);
      int64_t leaf = std::stoll(html.substr(close + 2));  // ">c<number>"
      rows.back().push_back(
          {leaf, number_after(" colspan=\"", at, close), number_after(" rowspan=\"", at, close)});
    }
    ++at;
  }
  return rows;
}

TEST(Table, RandomCompositionsRenderAsValidTables) {
  ASSERT_EQ(std::system("xmllint --version > /dev/null 2>&1"), 0) << "xmllint is missing";
  std::mt19937 rng(105);
  for (int round = 0; round < 60; ++round) {
    composition::Composition k(rng, 1 + int(rng() % 200));
    Ref table = Strict::table(render(build(k, k.root)));
    std::string what = "round " + std::to_string(round);
    std::string html = compact(table);
    EXPECT_EQ(k.check(read_rows(html)), "") << what << "\n" << html;
    if (round % 6 == 0) {
      EXPECT_EQ(
          xmllint("--valid", text(Strict::showHtml(XHtmlInternals::HTML_Html, strict_page(table)))),
          "")
          << what;
    }
  }
  Ref simple = Table::simpleTable(
      attrs({Strict::border(KT::I_h(1))}), attrs({Strict::align(str("center"))}),
      kiv::make_list({kiv::make_list({txt("1"), txt("2"), txt("3")}), kiv::make_list({txt("4")}),
                      kiv::make_list({txt("5"), txt("6")})}));
  for (auto print : {Strict::showHtml, Strict::renderHtml, Strict::prettyHtml})
    EXPECT_EQ(xmllint("--valid", text(print(XHtmlInternals::HTML_Html, strict_page(simple)))), "");
}

// ---- Size ---------------------------------------------------------------------------------------

uintptr_t lowest, highest;
int notes;
void note() {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  ++notes;
}

// A row of a caller's own around a table of the library: its placing function notes the stack
// when the layout calls it, and hands on.
Ref noting_place(Ref t, Ref x, Ref y, Ref rest) {
  note();
  return rts::apply(rts::field(rts::eval(t).obj(), BlockTable::Table_slot[0]), x, y, rest);
}
Ref width_of(Ref t) { return rts::field(rts::eval(t).obj(), BlockTable::Table_slot[1]); }
Ref height_of(Ref t) { return rts::field(rts::eval(t).obj(), BlockTable::Table_slot[2]); }
// The text of a cell, noting the stack when the printer reaches it.
Ref noting_text() {
  note();
  return txt("x");
}

// The processor time of this thread (the machine may be busy with other work).
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `rows` rows of `columns` cells, every thousandth a caller's row whose placing function and
// first cell note the stack; its compact text walked.  The number of characters, and the
// processor time the walk took.
std::pair<size_t, double> render_rows(int rows, int columns) {
  kiv::ListBuilder table_rows;
  for (int i = 0; i < rows; ++i) {
    kiv::ListBuilder cells;
    for (int j = 0; j < columns; ++j)
      cells.push(Strict::td(i % 1000 == 0 && j == 0 ? kiv::suspend<noting_text>() : txt("x")));
    Ref row = Table::besides(H, cells.finish());
    if (i % 1000 == 0)
      row = BlockTable::Table(rts::closure<noting_place>(row), kiv::suspend<width_of>(row),
                              kiv::suspend<height_of>(row));
    table_rows.push(row);
  }
  double start = thread_seconds();
  Ref out = XHtmlInternals::showHtmlFragment(
      XHtmlInternals::HTML_Html, Strict::table(render(Table::aboves(HT, table_rows.finish()))));
  size_t chars = 0;
  for (Ref c = rts::eval(out); c.tag() == KT::op_colon_con; c = rts::eval(rts::field(c.obj(), 1))) {
    out = Ref{0};
    ++chars;
  }
  return {chars, thread_seconds() - start};
}

// Ten times the rows take about ten times as long to lay out and print (a generous bound: the
// collector's share grows with the heap, and a quadratic layout would take a hundred times).
TEST(Table, RenderingTimeIsLinearInTheSize) {
  const int columns = int(rts::gc_stress_size(100, 10)), small = int(rts::gc_stress_size(1000, 5));
  const int large = 10 * small;
  auto [small_chars, small_time] = render_rows(small, columns);
  small_time = std::min(small_time, render_rows(small, columns).second);
  lowest = UINTPTR_MAX;
  highest = 0;
  notes = 0;
  auto [large_chars, large_time] = render_rows(large, columns);
  EXPECT_EQ(notes, 2 * ((large + 999) / 1000));
  EXPECT_LT(highest - lowest, 64u * 1024);
  const size_t per_row = 9 + 10 * size_t(columns);  // <tr></tr> and <td>x</td> per cell
  EXPECT_EQ(small_chars, 15 + per_row * size_t(small));
  EXPECT_EQ(large_chars, 15 + per_row * size_t(large));
  // Under the collector stress mode every few allocations mark the whole heap: no bound holds.
  if (rts::kGcStress) return;
  if (large_time > 50 * small_time)
    large_time = std::min(large_time, render_rows(large, columns).second);
  EXPECT_LT(large_time, 50 * small_time) << small_time << " s, then " << large_time << " s";
}

}  // namespace
