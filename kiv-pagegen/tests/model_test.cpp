// The markup model: the HTML instances, the builders, attributes on elements, the record
// selectors, Semigroup and Monoid with stimes, and the textual form of attributes.
#include <atomic>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace KB = Kiv::Internal::Base;
namespace Show = Kiv::Internal::Show;

// The nodes of an Html as short texts: "t:<text>" for text, "<name attrs..>[content]" for tags.
std::string describe(Ref h) {
  // Walks the cons cells until the first cell that is not a cons, so an empty Html gives "" and
  // the nodes are joined by single spaces.
  std::string out;
  for (Ref cell = rts::eval(h); cell.tag() == KT::op_colon_con;
       cell = rts::eval(rts::field(cell.obj(), 1))) {
    Ref e = rts::eval(rts::field(cell.obj(), 0));
    if (!out.empty()) out += ' ';
    // Text nodes are recognised by constructor number, and their string is read from the slot
    // given by HtmlString_slot[0].
    if (rts::con_number(e) == XHtmlInternals::HtmlString_con) {
      out += "t:" + text(rts::field(e.obj(), XHtmlInternals::HtmlString_slot[0]));
      continue;
    }
    // A tag is written as its name, then each attribute as name=value in stored order, then its
    // content described recursively in brackets; for example, a p holding a span, with class c,
    // gives "<p class=c>[<span>[]]".
    out += "<" + text(XHtmlInternals::markupTag(e));
    for (Ref a : kiv::to_vector(XHtmlInternals::markupAttrs(e))) {
      auto [n, v] = kiv::components<2>(XHtmlInternals::htmlAttrPair(a));
      out += " " + text(n) + "=" + text(v);
    }
    out += ">[" + describe(XHtmlInternals::markupContent(e)) + "]";
  }
  return out;
}

// Both helpers apply a method taken from an HTML instance record: toHtml for one value,
// toHtmlFromList for a list of values.
Ref to_html(Ref record, Ref x) { return rts::apply(XHtmlInternals::toHtml(record), x); }
Ref from_list(Ref record, Ref xs) { return rts::apply(XHtmlInternals::toHtmlFromList(record), xs); }

// Text is escaped when it is converted ("a<b" gives "a&lt;b", character 233 gives "&#233;"), empty
// strings and Nothing add no node, and primHtml keeps its markup as it is.
TEST(Model, ConversionsToHtml) {
  Ref strings = XHtmlInternals::HTML_List(XHtmlInternals::HTML_Char);
  Ref maybe_strings = XHtmlInternals::HTML_Maybe(strings);
  struct Case {
    const char* what;
    Ref html;
    const char* nodes;
  } cases[] = {
      {"empty string", to_html(strings, str("")), ""},
      {"escaped", to_html(strings, str("a<b")), "t:a&lt;b"},
      {"one character", to_html(XHtmlInternals::HTML_Char, KT::C_h(233)), "t:&#233;"},
      {"one node per non-empty string",
       to_html(XHtmlInternals::HTML_List(strings), kiv::make_list({str("a"), str(""), str("b")})),
       "t:a t:b"},
      {"absent items add nothing",
       from_list(maybe_strings, kiv::make_list({KB::Just(str("x")), KB::Nothing})), "t:x"},
      {"Maybe", to_html(maybe_strings, KB::Nothing), ""},
      {"Html as it is", to_html(XHtmlInternals::HTML_Html, cat({el("p"), txt("q")})), "<p>[] t:q"},
      {"list of Html", from_list(XHtmlInternals::HTML_Html, kiv::make_list({el("a"), el("b")})),
       "<a>[] <b>[]"},
      {"concatHtml", XHtmlInternals::concatHtml(strings, kiv::make_list({str("1"), str("2")})),
       "t:1 t:2"},
      {"<<",
       XHtmlInternals::op_lt_lt(strings, rts::apply(XHtmlInternals::tag_closure, str("b")),
                                str("&")),
       "<b>[t:&amp;]"},
      {"+++",
       XHtmlInternals::op_plus_plus_plus(strings, XHtmlInternals::HTML_Html, str("x"), el("br")),
       "t:x <br>[]"},
      {"primHtml is markup", XHtmlInternals::primHtml(str("<b>")), "t:<b>"},
      {"primHtml of nothing", XHtmlInternals::primHtml(str("")), ""},
      {"itag", XHtmlInternals::itag(str("hr")), "<hr>[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.html), c.nodes) << c.what;
}

// Only noHtml counts as no Html: an itag, or primHtml of a single space, is a node.
TEST(Model, IsNoHtml) {
  EXPECT_TRUE(kiv::to_bool(XHtmlInternals::isNoHtml(XHtmlInternals::noHtml)));
  EXPECT_FALSE(kiv::to_bool(XHtmlInternals::isNoHtml(XHtmlInternals::itag(str("br")))));
  EXPECT_FALSE(kiv::to_bool(XHtmlInternals::isNoHtml(XHtmlInternals::primHtml(str(" ")))));
  EXPECT_EQ(XHtmlInternals::getHtmlElements(XHtmlInternals::noHtml), XHtmlInternals::noHtml);
}

// Attributes go only on top-level tags, so the nested span and the text t keep none.
TEST(Model, AttributesReachTopLevelTagsOnly) {
  Ref cls = XHtmlInternals::strAttr(str("class"), str("c"));
  Ref nested = cat({el("p", el("span")), txt("t")});
  EXPECT_EQ(describe(XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, nested,
                                             kiv::make_list({cls}))),
            "<p class=c>[<span>[]] t:t");
  // Added in order, never merged.
  Ref a = XHtmlInternals::emptyAttr(str("a")), b = XHtmlInternals::emptyAttr(str("b"));
  // Adding b and a to an element that already has a gives "a b a": attributes are appended, and
  // duplicates stay.
  Ref once = XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, el("i"), kiv::make_list({a}));
  EXPECT_EQ(describe(XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, once,
                                             kiv::make_list({b, a}))),
            "<i a=a b=b a=a>[]");
  // To an element function, before its content; and to a function of two arguments.
  Ref bang_fun = XHtmlInternals::ADDATTRS_Fun(XHtmlInternals::ADDATTRS_Html);
  // ADDATTRS_Fun lifts ! to a function that returns Html, so the attribute lands on the element
  // that the function builds once it is given its content.
  Ref p_with_class = XHtmlInternals::op_bang(
      bang_fun, rts::apply(XHtmlInternals::tag_closure, str("p")), kiv::make_list({cls}));
  EXPECT_EQ(describe(rts::apply(p_with_class, txt("x"))), "<p class=c>[t:x]");
  // Lifting twice reaches a function of two arguments such as tag, which takes a name and content.
  Ref tag_with_class = XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Fun(bang_fun),
                                               XHtmlInternals::tag_closure, kiv::make_list({cls}));
  EXPECT_EQ(describe(rts::apply(tag_with_class, str("q"), XHtmlInternals::noHtml)),
            "<q class=c>[]");
}

// Replaces every attribute list it is handed with the empty list.
Ref drop_all(Ref) { return KT::Nil; }

// Only p's x and y are dropped; the nested b keeps k=v, and the text node is left unchanged.
TEST(Model, ChangeAttrsRewritesTopLevelTagsOnly) {
  Ref inner = el_attrs("b", {{"k", "v"}});
  Ref outer = cat({el_attrs("p", {{"x", "1"}, {"y", "2"}}, inner), txt("t")});
  EXPECT_EQ(describe(XHtmlInternals::changeAttrs(XHtmlInternals::CHANGEATTRS_Html, outer,
                                                 RTS_FUN(drop_all))),
            "<p>[<b k=v>[]] t:t");
  // The lifted changeAttrs rewrites only the p that the tag function makes, which has no
  // attributes, so the outer Html passed in as content keeps all of its own.
  Ref changed_fun = XHtmlInternals::changeAttrs(
      XHtmlInternals::CHANGEATTRS_Fun(XHtmlInternals::CHANGEATTRS_Html),
      rts::apply(XHtmlInternals::tag_closure, str("p")), RTS_FUN(drop_all));
  EXPECT_EQ(describe(rts::apply(changed_fun, outer)), "<p>[<p x=1 y=2>[<b k=v>[]] t:t]");
}

// strAttr escapes its value and intAttr prints the full INT64_MIN. An emptyAttr's value is its own
// name. htmlAttr prints its Html in the indented form, which is why each > is preceded by a
// newline, and escapes < > and quotes, while the & of entities already present stays as it is.
TEST(Model, AttributeBuilders) {
  struct Case {
    Ref attr;
    const char* name;
    const char* value;
  } cases[] = {
      {XHtmlInternals::strAttr(str("alt"), str("a&b")), "alt", "a&amp;b"},
      {XHtmlInternals::intAttr(str("border"), KT::I_h(-1)), "border", "-1"},
      {XHtmlInternals::intAttr(str("n"), KT::I_h(INT64_MIN)), "n", "-9223372036854775808"},
      {XHtmlInternals::emptyAttr(str("checked")), "checked", "checked"},
      {XHtmlInternals::htmlAttr(str("title"), el_attrs("b", {{"c", "&amp;"}}, txt("\"1<2\""))),
       "title", "&lt;b c=&quot;&amp;&quot;\n&gt;&quot;1&lt;2&quot;&lt;/b\n&gt;"},
  };
  for (const Case& c : cases) {
    auto [n, v] = kiv::components<2>(XHtmlInternals::htmlAttrPair(c.attr));
    EXPECT_EQ(text(n), c.name);
    EXPECT_EQ(text(v), c.value) << c.name;
  }
}

// Each selector, applied to a text node, must raise the record-selector error that names its
// field.
TEST(Model, SelectorsOfATextNodeRaise) {
  Ref e = XHtmlInternals::HtmlTag(str("p"), KT::Nil, txt("x"));
  EXPECT_EQ(text(XHtmlInternals::markupTag(e)), "p");
  Ref t = XHtmlInternals::HtmlString(str("x"));
  for (auto [select, field] : {std::pair{XHtmlInternals::markupTag_closure, "markupTag"},
                               {XHtmlInternals::markupAttrs_closure, "markupAttrs"},
                               {XHtmlInternals::markupContent_closure, "markupContent"}}) {
    try {
      (void)rts::eval(rts::apply(select, t));
      ADD_FAILURE() << field;
    } catch (const rts::LangException& ex) {
      EXPECT_EQ(std::string(ex.what()), std::string("No match in record selector ") + field);
      // The record-selector error's own type, not an error call.
      namespace Ex = Kiv::Internal::Exception;
      Ref se = Ex::some_exception(ex.value());
      // fromException succeeds for RecSelError and fails for ErrorCall, which shows that the
      // raised value is of the selector-error type.
      EXPECT_EQ(rts::eval(rts::apply(Ex::fromException(Ex::Exception_RecSelError), se)).tag(),
                KB::Just_con);
      EXPECT_EQ(rts::eval(rts::apply(Ex::fromException(Ex::Exception_ErrorCall), se)).tag(),
                KB::Nothing_con);
    }
  }
}

// ---- Semigroup and Monoid -----------------------------------------------------------------------

Ref stimes(Ref integral, Ref n, Ref x) {
  // Applies the stimes method of Html's Semigroup record, with the count interpreted through the
  // given Integral record.
  return rts::apply(KB::stimes(XHtmlInternals::Semigroup_Html), integral, n, x);
}

// <>, sconcat and mconcat concatenate node sequences in order, mempty is empty, and stimes n
// repeats the sequence n times; for example, 3 copies of "a, b" give six nodes.
TEST(Model, SemigroupAndMonoid) {
  Ref x = cat({el("a"), txt("b")});
  EXPECT_EQ(describe(rts::apply(KB::op_lt_gt(XHtmlInternals::Semigroup_Html), x, el("c"))),
            "<a>[] t:b <c>[]");
  EXPECT_EQ(describe(rts::apply(KB::sconcat(XHtmlInternals::Semigroup_Html),
                                KB::op_colon_bar(x, kiv::make_list({el("c"), el("d")})))),
            "<a>[] t:b <c>[] <d>[]");
  EXPECT_EQ(describe(rts::apply(KB::mconcat(XHtmlInternals::Monoid_Html), kiv::make_list({x, x}))),
            "<a>[] t:b <a>[] t:b");
  EXPECT_EQ(describe(KB::mempty(XHtmlInternals::Monoid_Html)), "");
  namespace InternalNum = Kiv::Internal::Num;
  EXPECT_EQ(describe(stimes(InternalNum::Integral_Int, KT::I_h(3), x)),
            "<a>[] t:b <a>[] t:b <a>[] t:b");
  EXPECT_EQ(
      describe(stimes(InternalNum::Integral_Integer, Kiv::Num::Integer::integerFromInt_h(1), x)),
      "<a>[] t:b");
  // Even a count of 10^9, applied to the empty Html, still describes as "".
  EXPECT_EQ(
      describe(stimes(InternalNum::Integral_Int, KT::I_h(1000000000), XHtmlInternals::noHtml)), "");
}

TEST(Model, StimesOfALargeCountIsReadAsFarAsWanted) {
  // 2^70 copies: only the elements read are made.
  namespace Integer = Kiv::Num::Integer;
  // 2^70 does not fit in a 64-bit Int, so this count is only reachable through Integer.
  Ref n = Integer::integerShiftL_h(Integer::integerOne, 70);
  Ref xs = stimes(Kiv::Internal::Num::Integral_Integer, n, cat({el("a"), el("b")}));
  int read = 0;
  // The tag is never checked, which relies on the list being far longer than 1001 cells; reading
  // 1001 cells of a two-element sequence already walks through about 500 repetitions.
  for (Ref cell = rts::eval(xs); read < 1001; cell = rts::eval(rts::field(cell.obj(), 1))) ++read;
  EXPECT_EQ(read, 1001);
}

TEST(Model, StimesOfNoPositiveCountRaisesWhenExamined) {
  namespace InternalNum = Kiv::Internal::Num;
  // Zero, a negative count and the smallest Int all fail, but the call only builds an unevaluated
  // value; the error comes when it is evaluated.
  for (int64_t n : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    Ref r = stimes(InternalNum::Integral_Int, KT::I_h(n), el("a"));  // nothing raised yet
    try {
      (void)rts::eval(r);
      ADD_FAILURE() << n;
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), "stimes: positive multiplier expected");
    }
  }
}

// ---- Textual form of attributes -----------------------------------------------------------------

TEST(Model, ShowHtmlAttr) {
  // The value is shown as a quoted string with escapes (a quote becomes \", a newline \n, é
  // becomes \233), and the result is the same at precedence 0 and at precedence 11.
  Ref a = XHtmlInternals::HtmlAttr(str("alt"), str("say \"hi\"\n\\é"));
  for (int64_t prec : {0, 11})
    EXPECT_EQ(text(rts::apply(Show::showsPrec(XHtmlInternals::Show_HtmlAttr), KT::I_h(prec), a,
                              str("!"))),
              "alt=\"say \\\"hi\\\"\\n\\\\\\233\"!");
  // The list form uses brackets and commas; an emptyAttr shows its name as its value, and the <
  // stored by strAttr is already &lt;.
  Ref as = kiv::make_list(
      {XHtmlInternals::emptyAttr(str("a")), XHtmlInternals::strAttr(str("b"), str("<"))});
  EXPECT_EQ(text(rts::apply(Show::showList(XHtmlInternals::Show_HtmlAttr), as, KT::Nil)),
            "[a=\"a\",b=\"&lt;\"]");
  EXPECT_EQ(text(rts::apply(Show::showList(XHtmlInternals::Show_HtmlAttr), KT::Nil, KT::Nil)),
            "[]");
}

// ---- Laziness -----------------------------------------------------------------------------------

std::atomic<int> demanded;
// Counts every time the suspended value is actually computed.
Ref counted_element() {
  demanded.fetch_add(1);
  return el("late");
}

// late is a suspended computation, so demanded stays 0 until a reader reaches the second node.
TEST(Model, BuildersLeaveTheirArgumentsAlone) {
  demanded = 0;
  Ref late = kiv::suspend<counted_element>();
  Ref strings = XHtmlInternals::HTML_List(XHtmlInternals::HTML_Char);
  // Building, adding attributes and joining evaluate nothing of the parts not yet read.
  Ref joined =
      XHtmlInternals::op_plus_plus_plus(strings, XHtmlInternals::HTML_Html, str("x"), late);
  Ref tagged = XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, joined,
                                       kiv::make_list({XHtmlInternals::emptyAttr(str("a"))}));
  (void)XHtmlInternals::tag(str("div"), tagged);
  (void)rts::eval(tagged);  // the first element, the text
  EXPECT_EQ(demanded.load(), 0);
  // Describing forces late exactly once, and the added attribute appears on it.
  EXPECT_EQ(describe(tagged), "t:x <late a=a>[]");
  EXPECT_EQ(demanded.load(), 1);
}

}  // namespace
