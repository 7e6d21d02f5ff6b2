// The extras: escaped text and lines, entities, lists, form widgets, the form and the menu, and hot
// links with their conversion, attributes and textual form.
#include <string>

#include "Kiv/Internal/Show.hpp"
#include "Text/XHtml.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace Extras = Text::XHtml::Extras;
namespace Show = Kiv::Internal::Show;

// Builds a list of strings in the given order, one str per entry, for the line and list helpers
// below.
Ref list(std::initializer_list<const char*> ss) {
  kiv::ListBuilder b;
  for (const char* s : ss) b.push(str(s));
  return b.finish();
}
// The HTML dictionary for strings, so ordList, unordList and defList print each string item as
// escaped text ("<2" becomes "&lt;2").
Ref strings() { return XHtmlInternals::HTML_List(XHtmlInternals::HTML_Char); }

// Each case pairs a markup value with its compact print; the cases cover escaping, entities,
// lines, lists, widgets, the form and the menu.
TEST(Extras, Markup) {
  // One (term, definition) pair: the term is a string, escaped through strings(); the definition
  // is already Html.
  Ref pairs = kiv::make_list({kiv::make_tuple(str("t<"), txt("d"))});
  struct Case {
    const char* what;
    Ref html;
    const char* out;
  } cases[] = {
      {"stringToHtml", Extras::stringToHtml(str("a<b")), "a&lt;b"},
      {"entities", cat({Extras::copyright, Extras::spaceHtml, Extras::bullet}),
       "&copy;&nbsp;&#149;"},
      {"primHtmlChar is not escaped",
       cat({Extras::primHtmlChar(str("amp")), Extras::primHtmlChar(str(""))}), "&amp;&;"},
      {"lineToHtml", Extras::lineToHtml(str("  & b\tc\n")), "&nbsp;&nbsp;&amp;&nbsp;b\tc\n"},
      {"linesToHtml", Extras::linesToHtml(list({"a", "b c", ""})), "a<br />b&nbsp;c<br />"},
      {"linesToHtml of empty lines", Extras::linesToHtml(list({"", ""})), "<br />"},
      {"linesToHtml of one line", Extras::linesToHtml(list({"x"})), "x"},
      {"p", Extras::p(txt("x")), "<p>x</p>"},
      {"ordList", Extras::ordList(strings(), list({"1", "<2"})),
       "<ol><li>1</li><li>&lt;2</li></ol>"},
      {"unordList", Extras::unordList(strings(), list({})), "<ul></ul>"},
      {"defList", Extras::defList(strings(), XHtmlInternals::HTML_Html, pairs),
       "<dl><dt>t&lt;</dt><dd>d</dd></dl>"},
      {"checkbox", Extras::checkbox(str("c1"), str("yes")),
       "<input type=\"checkbox\" name=\"c1\" id=\"c1\" value=\"yes\" />"},
      {"password", Extras::password(str("pw")),
       "<input type=\"password\" name=\"pw\" id=\"pw\" />"},
      {"widget of no name",
       Extras::widget(str("t\""), str(""), kiv::make_list({XHtmlInternals::emptyAttr(str("e"))})),
       "<input type=\"t&quot;\" e=\"e\" />"},
      {"names escaped", Extras::hidden(str("a&b"), str("<")),
       "<input type=\"hidden\" name=\"a&amp;b\" id=\"a&amp;b\" value=\"&lt;\" />"},
      {"the other widgets",
       cat({Extras::radio(str(""), str("1")), Extras::reset(str(""), str("2")),
            Extras::submit(str(""), str("3")), Extras::textfield(str("")), Extras::afile(str("")),
            Extras::clickmap(str(""))}),
       "<input type=\"radio\" value=\"1\" /><input type=\"reset\" value=\"2\" />"
       "<input type=\"submit\" value=\"3\" /><input type=\"text\" /><input type=\"file\" />"
       "<input type=\"image\" />"},
      {"gui", Extras::gui(str("/go?a&b"), txt("in")),
       "<form action=\"/go?a&amp;b\" method=\"post\">in</form>"},
      {"menu", Extras::menu(str("m&"), kiv::make_list({txt("a"), txt("b")})),
       "<select name=\"m&amp;\"><option><p>a</p></option><option><p>b</p></option></select>"},
  };
  // `what` names the case whose print differs.
  for (const Case& c : cases) EXPECT_EQ(compact(c.html), c.out) << c.what;
  // Empty input gives the empty list itself, with no markup node in it, so the result evaluates
  // straight to Nil.
  EXPECT_EQ(rts::eval(Extras::stringToHtml(str(""))).tag(), KT::Nil_con);
  EXPECT_EQ(rts::eval(Extras::lineToHtml(str(""))).tag(), KT::Nil_con);
  EXPECT_EQ(rts::eval(Extras::linesToHtml(KT::Nil)).tag(), KT::Nil_con);
  EXPECT_EQ(compact(Extras::primHtmlChar(str("copy"))), compact(Extras::copyright));
}

TEST(Extras, HotLinks) {
  namespace StrictElements = Text::XHtml::Strict::Elements;
  // The URL holds both & and ", so the check covers its escaping in href.
  Ref link = Extras::hotlink(str("x?a&b\""), StrictElements::bold(txt("c")));
  // Attributes added with the operator form; `again` then adds one more through the
  // ADDATTRS_HotLink dictionary, and its print shows "e" after "target".
  Ref with = Extras::ADDATTRS_HotLink_op_bang(
      link, kiv::make_list({XHtmlInternals::strAttr(str("target"), str("t"))}));
  Ref again = rts::apply(Extras::ADDATTRS_HotLink, with,
                         kiv::make_list({XHtmlInternals::emptyAttr(str("e"))}));
  const std::string anchor = "<a href=\"x?a&amp;b&quot;\"";
  // Printed through the hot link's own HTML dictionary, with the URL escaped inside href.
  EXPECT_EQ(compact(rts::apply(XHtmlInternals::toHtml(Extras::HTML_HotLink), link)),
            anchor + "><b>c</b></a>");
  EXPECT_EQ(compact(rts::apply(XHtmlInternals::toHtmlFromList(Extras::HTML_HotLink),
                               kiv::make_list({with, again}))),
            anchor + " target=\"t\"><b>c</b></a>" + anchor + " target=\"t\" e=\"e\"><b>c</b></a>");
  // The URL is stored unescaped; escaping happens only when the link is printed.
  EXPECT_EQ(text(Extras::hotLinkURL(again)), "x?a&b\"");  // kept as given
  EXPECT_EQ(Extras::hotLinkContents(again), Extras::hotLinkContents(link));

  // The Show form writes the URL with string escapes (\"), the contents as Html shows them (a line
  // break before each tag's >), and the attributes as a list.
  const std::string record =
      "HotLink {hotLinkURL = \"x?a&b\\\"\", hotLinkContents = <b\n>c</b\n>, "
      "hotLinkAttributes = [target=\"t\"]}";
  EXPECT_EQ(text(rts::apply(Show::show(Extras::Show_HotLink), with)), record);
  // At precedence 10 the record is written bare; at 11 it is put in parentheses.
  EXPECT_EQ(text(rts::apply(Show::showsPrec(Extras::Show_HotLink), KT::I_h(10), with, str("!"))),
            record + "!");
  EXPECT_EQ(text(rts::apply(Show::showsPrec(Extras::Show_HotLink), KT::I_h(11), with, str("!"))),
            "(" + record + ")!");
  // showList puts the records in brackets, split by commas with no spaces.
  EXPECT_EQ(
      text(rts::apply(Show::showList(Extras::Show_HotLink), kiv::make_list({with, with}), KT::Nil)),
      "[" + record + "," + record + "]");
}

}  // namespace
