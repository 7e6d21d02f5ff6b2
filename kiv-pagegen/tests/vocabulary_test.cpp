// The six vocabulary modules against the table they are generated from: the same rows, the
// counts of every module and kind, every entry built as its kind says, and the renamed entries.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Text/XHtml/Frameset.hpp"
#include "Text/XHtml/Transitional.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;

// One row per module named on a table line; the defaulted == compares module, entry, markup and
// kind, so the vector comparison below fails on any difference in a field or in row order.
struct Row {
  std::string module, entry, markup, kind;
  friend bool operator==(const Row&, const Row&) = default;
};

// The rows of the table, read the way it is written: ENTRY MARKUP KIND MODULES, `--` comments.
std::vector<Row> table_rows() {
  // EXPECT_TRUE only records a failure, so an unreadable table yields no rows and the test of
  // every row then fails with each generated entry unmatched.
  std::ifstream in(KIV_VOCABULARY_TABLE);
  EXPECT_TRUE(in) << KIV_VOCABULARY_TABLE;
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string entry, markup, kind, modules;
    // Blank lines and lines whose first word starts with "--" give no rows; only the first four
    // words of other lines are read.
    if (!(words >> entry) || entry.rfind("--", 0) == 0) continue;
    words >> markup >> kind >> modules;
    std::istringstream each(modules);
    // The MODULES word is split at commas, so a line ending "A,B" gives two rows, one for A and
    // then one for B, keeping the table's order.
    for (std::string m; std::getline(each, m, ',');) rows.push_back({m, entry, markup, kind});
  }
  return rows;
}

// The generated entries, each with its value (a function value or a constant).
struct Entry {
  const char* module;
  const char* entry;
  const char* markup;
  const char* kind;
  // Refers to the generated value rather than holding a Ref of its own.
  const Ref& value;
};
// Each entry named in the included list becomes one Entry initializer with its trailing comma; the
// macro is undefined right after, so nothing else expands it this way.
#define KIV_VOCABULARY_ENTRY(module, entry, markup, kind, reference) \
  Entry{module, entry, markup, kind, reference},
const Entry kEntries[] = {
#include "Text/XHtml/Vocabulary.entries.inc"
};
#undef KIV_VOCABULARY_ENTRY

TEST(Vocabulary, GeneratedFromEveryRowOfTheTable) {
  std::vector<Row> generated;
  for (const Entry& e : kEntries) generated.push_back({e.module, e.entry, e.markup, e.kind});
  // Both vectors must hold the same rows in the same order, the split of multi-module lines
  // included.
  EXPECT_EQ(generated, table_rows());
}

TEST(Vocabulary, CountsOfEveryModuleAndKind) {
  std::map<std::string, std::map<std::string, int>> counts;
  // Counts only kinds that occur, so the expected map must list exactly the kinds present in each
  // module, with no zero entries.
  for (const Entry& e : kEntries) ++counts[e.module][e.kind];
  using Kinds = std::map<std::string, int>;
  std::map<std::string, Kinds> expected = {
      {"Strict.Elements", {{"element", 46 + 23}, {"empty-element", 8}}},
      {"Strict.Attributes", {{"string", 30 + 6}, {"number", 6}, {"empty-attribute", 6}}},
      {"Transitional.Elements", {{"element", 8}, {"empty-element", 2}}},
      {"Transitional.Attributes",
       {{"string", 12}, {"number", 3}, {"empty-attribute", 3}, {"colour", 16}}},
      {"Frameset.Elements", {{"element", 3}}},
      {"Frameset.Attributes", {{"number", 3}, {"empty-attribute", 1}, {"string", 1}}},
  };
  EXPECT_EQ(counts, expected);
}

// What an entry makes, read back: "<name>[content]" for an element, "name=value" for an
// attribute, the text of a colour.
std::string made(const Entry& e, Ref content) {
  std::string kind = e.kind;
  auto attribute = [](Ref a) {
    // The pair's two components are the attribute's name and its stored value, each read back as
    // text.
    auto [n, v] = kiv::components<2>(XHtmlInternals::htmlAttrPair(a));
    return text(n) + "=" + text(v);
  };
  auto element = [&](Ref h) {
    // The result is one cons cell: field 0 is the single markup, field 1 must be the empty list,
    // so an entry makes exactly one element.
    Ref cell = rts::eval(h);
    Ref e0 = rts::field(cell.obj(), 0);
    EXPECT_EQ(rts::eval(rts::field(cell.obj(), 1)).tag(), KT::Nil_con) << e.entry;
    // A generated element carries no attributes of its own.
    EXPECT_EQ(rts::eval(XHtmlInternals::markupAttrs(e0)).tag(), KT::Nil_con) << e.entry;
    Ref c = XHtmlInternals::markupContent(e0);
    // "content" only when the element holds the very Ref passed in; any other non-empty content
    // reads as "?".
    std::string inner = rts::eval(c).tag() == KT::Nil_con ? "" : c == content ? "content" : "?";
    return "<" + text(XHtmlInternals::markupTag(e0)) + ">[" + inner + "]";
  };
  if (kind == "element") return element(rts::apply(e.value, content));
  if (kind == "empty-element") return element(e.value);
  if (kind == "string") return attribute(rts::apply(e.value, str("a&b")));
  if (kind == "number") return attribute(rts::apply(e.value, KT::I_h(-2)));
  if (kind == "empty-attribute") return attribute(e.value);
  // Any kind not matched above is taken as a colour, whose value is its text.
  return text(e.value);  // colour
}

TEST(Vocabulary, EveryEntryIsBuiltAsItsKindSays) {
  Ref content = txt("x");
  for (const Entry& e : kEntries) {
    std::string kind = e.kind, m = e.markup;
    // A string value "a&b" reads back as "a&amp;b", so string attributes store their value
    // escaped; an empty attribute reads as its own name twice, as "disabled=disabled".
    std::string expected = kind == "element"           ? "<" + m + ">[content]"
                           : kind == "empty-element"   ? "<" + m + ">[]"
                           : kind == "string"          ? m + "=a&amp;b"
                           : kind == "number"          ? m + "=-2"
                           : kind == "empty-attribute" ? m + "=" + m
                                                       : m;
    EXPECT_EQ(made(e, content), expected) << e.module << " " << e.entry;
  }
}

// The entries whose name is not their markup's, as the library documents them.
TEST(Vocabulary, RenamedEntries) {
  namespace StrictElements = Text::XHtml::Strict::Elements;
  namespace StrictAttributes = Text::XHtml::Strict::Attributes;
  namespace TransitionalElements = Text::XHtml::Transitional::Elements;
  // Entry name, its function value, and the opening tag its element must begin with.
  struct Case {
    const char* entry;
    Ref value;
    const char* made;
  } cases[] = {
      {"anchor", StrictElements::anchor_closure, "<a>"},
      {"bold", StrictElements::bold_closure, "<b>"},
      {"ddef", StrictElements::ddef_closure, "<dd>"},
      {"define", StrictElements::define_closure, "<dfn>"},
      {"dlist", StrictElements::dlist_closure, "<dl>"},
      {"dterm", StrictElements::dterm_closure, "<dt>"},
      {"emphasize", StrictElements::emphasize_closure, "<em>"},
      {"header", StrictElements::header_closure, "<head>"},
      {"italics", StrictElements::italics_closure, "<i>"},
      {"keyboard", StrictElements::keyboard_closure, "<kbd>"},
      {"olist", StrictElements::olist_closure, "<ol>"},
      {"paragraph", StrictElements::paragraph_closure, "<p>"},
      {"quote", StrictElements::quote_closure, "<q>"},
      {"sample", StrictElements::sample_closure, "<samp>"},
      {"thecode", StrictElements::thecode_closure, "<code>"},
      {"thediv", StrictElements::thediv_closure, "<div>"},
      {"thehtml", StrictElements::thehtml_closure, "<html>"},
      {"thelink", StrictElements::thelink_closure, "<link>"},
      {"themap", StrictElements::themap_closure, "<map>"},
      {"thespan", StrictElements::thespan_closure, "<span>"},
      {"thetitle", StrictElements::thetitle_closure, "<title>"},
      {"ulist", StrictElements::ulist_closure, "<ul>"},
      {"variable", StrictElements::variable_closure, "<var>"},
      {"themenu", TransitionalElements::themenu_closure, "<menu>"},
      {"underline", TransitionalElements::underline_closure, "<u>"},
  };
  // Only the first characters of the rendering are compared: for "anchor", "<a>" is checked
  // against the first three characters of "<a>x</a>".
  for (const Case& c : cases)
    EXPECT_EQ(compact(rts::apply(c.value, txt("x"))).substr(0, std::string(c.made).size()), c.made)
        << c.entry;
  // Empty elements render self-closed, with a space before the slash.
  EXPECT_EQ(compact(StrictElements::image), "<img />");
  EXPECT_EQ(compact(StrictElements::thebase), "<base />");
  struct AttrCase {
    Ref attr;
    const char* made;
  } attrs[] = {
      {rts::apply(StrictAttributes::httpequiv_closure, str("x")), "http-equiv"},
      {rts::apply(StrictAttributes::identifier_closure, str("x")), "id"},
      {rts::apply(StrictAttributes::theclass_closure, str("x")), "class"},
      {rts::apply(StrictAttributes::thefor_closure, str("x")), "for"},
      {rts::apply(StrictAttributes::thestyle_closure, str("x")), "style"},
      {rts::apply(StrictAttributes::thetype_closure, str("x")), "type"},
  };
  // Component 0 of the attribute pair is its name, which here differs from the entry's.
  for (const AttrCase& a : attrs)
    EXPECT_EQ(text(kiv::component(XHtmlInternals::htmlAttrPair(a.attr), 0)), a.made);
}

// The dialect modules offer their vocabularies and the gathering of the model under one name.
TEST(Vocabulary, DialectModulesOfferTheirVocabularies) {
  namespace Transitional = Text::XHtml::Transitional;
  namespace Frameset = Text::XHtml::Frameset;
  // primHtml text goes out unescaped, so "&lt;" is printed as is rather than as "&amp;lt;".
  Ref h = Transitional::center(XHtmlInternals::op_bang(
      XHtmlInternals::ADDATTRS_Html, Transitional::paragraph(Transitional::primHtml(str("&lt;"))),
      kiv::make_list({Transitional::bgcolor(Transitional::red)})));
  EXPECT_EQ(compact(h), "<center><p bgcolor=\"red\">&lt;</p></center>");
  EXPECT_EQ(compact(Frameset::frameset(Frameset::frame(Frameset::noHtml))),
            "<frameset><frame /></frameset>");
  // br is reached through the Frameset module, showing it offers the Strict vocabulary too.
  EXPECT_EQ(compact(Frameset::br), "<br />");
}

}  // namespace
