// The extras: escaped text and lines, entities, lists, form widgets, the form and the menu, and hot
// links with their conversion, attributes and textual form.
#include <string>

#include "Kiv/Internal/Show.hpp"
#include "Text/XHtml.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace X = Text::XHtml::Extras;
namespace Show = Kiv::Internal::Show;

Ref list(std::initializer_list<const char*> ss) {
  kiv::ListBuilder b;
  for (const char* s : ss) b.push(str(s));
  return b.finish();
}
Ref strings() { return I::HTML_List(I::HTML_Char); }

TEST(Extras, Markup) {
  Ref pairs = kiv::make_list({kiv::make_tuple(str("t<"), txt("d"))});
  struct Case {
    const char* what;
    Ref html;
    const char* out;
  } cases[] = {
      {"stringToHtml", X::stringToHtml(str("a<b")), "a&lt;b"},
      {"entities", cat({X::copyright, X::spaceHtml, X::bullet}), "&copy;&nbsp;&#149;"},
      {"primHtmlChar is not escaped", cat({X::primHtmlChar(str("amp")), X::primHtmlChar(str(""))}),
       "&amp;&;"},
      {"lineToHtml", X::lineToHtml(str("  & b\tc\n")), "&nbsp;&nbsp;&amp;&nbsp;b\tc\n"},
      {"linesToHtml", X::linesToHtml(list({"a", "b c", ""})), "a<br />b&nbsp;c<br />"},
      {"linesToHtml of empty lines", X::linesToHtml(list({"", ""})), "<br />"},
      {"linesToHtml of one line", X::linesToHtml(list({"x"})), "x"},
      {"p", X::p(txt("x")), "<p>x</p>"},
      {"ordList", X::ordList(strings(), list({"1", "<2"})), "<ol><li>1</li><li>&lt;2</li></ol>"},
      {"unordList", X::unordList(strings(), list({})), "<ul></ul>"},
      {"defList", X::defList(strings(), I::HTML_Html, pairs), "<dl><dt>t&lt;</dt><dd>d</dd></dl>"},
      {"checkbox", X::checkbox(str("c1"), str("yes")),
       "<input type=\"checkbox\" name=\"c1\" id=\"c1\" value=\"yes\" />"},
      {"password", X::password(str("pw")), "<input type=\"password\" name=\"pw\" id=\"pw\" />"},
      {"widget of no name",
       X::widget(str("t\""), str(""), kiv::make_list({I::emptyAttr(str("e"))})),
       "<input type=\"t&quot;\" e=\"e\" />"},
      {"names escaped", X::hidden(str("a&b"), str("<")),
       "<input type=\"hidden\" name=\"a&amp;b\" id=\"a&amp;b\" value=\"&lt;\" />"},
      {"the other widgets",
       cat({X::radio(str(""), str("1")), X::reset(str(""), str("2")), X::submit(str(""), str("3")),
            X::textfield(str("")), X::afile(str("")), X::clickmap(str(""))}),
       "<input type=\"radio\" value=\"1\" /><input type=\"reset\" value=\"2\" />"
       "<input type=\"submit\" value=\"3\" /><input type=\"text\" /><input type=\"file\" />"
       "<input type=\"image\" />"},
      {"gui", X::gui(str("/go?a&b"), txt("in")),
       "<form action=\"/go?a&amp;b\" method=\"post\">in</form>"},
      {"menu", X::menu(str("m&"), kiv::make_list({txt("a"), txt("b")})),
       "<select name=\"m&amp;\"><option><p>a</p></option><option><p>b</p></option></select>"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.html), c.out) << c.what;
  EXPECT_EQ(rts::eval(X::stringToHtml(str(""))).tag(), KT::Nil_con);
  EXPECT_EQ(rts::eval(X::lineToHtml(str(""))).tag(), KT::Nil_con);
  EXPECT_EQ(rts::eval(X::linesToHtml(KT::Nil)).tag(), KT::Nil_con);
  EXPECT_EQ(compact(X::primHtmlChar(str("copy"))), compact(X::copyright));
}

TEST(Extras, HotLinks) {
  namespace E = Text::XHtml::Strict::Elements;
  Ref link = X::hotlink(str("x?a&b\""), E::bold(txt("c")));
  Ref with =
      X::ADDATTRS_HotLink_op_bang(link, kiv::make_list({I::strAttr(str("target"), str("t"))}));
  Ref again = rts::apply(X::ADDATTRS_HotLink, with, kiv::make_list({I::emptyAttr(str("e"))}));
  const std::string anchor = "<a href=\"x?a&amp;b&quot;\"";
  EXPECT_EQ(compact(rts::apply(I::toHtml(X::HTML_HotLink), link)), anchor + "><b>c</b></a>");
  EXPECT_EQ(compact(rts::apply(I::toHtmlFromList(X::HTML_HotLink), kiv::make_list({with, again}))),
            anchor + " target=\"t\"><b>c</b></a>" + anchor + " target=\"t\" e=\"e\"><b>c</b></a>");
  EXPECT_EQ(text(X::hotLinkURL(again)), "x?a&b\"");  // kept as given
  EXPECT_EQ(X::hotLinkContents(again), X::hotLinkContents(link));

  const std::string record =
      "HotLink {hotLinkURL = \"x?a&b\\\"\", hotLinkContents = <b\n>c</b\n>, "
      "hotLinkAttributes = [target=\"t\"]}";
  EXPECT_EQ(text(rts::apply(Show::show(X::Show_HotLink), with)), record);
  EXPECT_EQ(text(rts::apply(Show::showsPrec(X::Show_HotLink), KT::I_h(10), with, str("!"))),
            record + "!");
  EXPECT_EQ(text(rts::apply(Show::showsPrec(X::Show_HotLink), KT::I_h(11), with, str("!"))),
            "(" + record + ")!");
  EXPECT_EQ(
      text(rts::apply(Show::showList(X::Show_HotLink), kiv::make_list({with, with}), KT::Nil)),
      "[" + record + "," + record + "]");
}

}  // namespace
