// Module Text.XHtml.Extras: text, entities, lists, form widgets and hot links.
#include "Text/XHtml/Extras.hpp"

#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Text/XHtml/Strict/Attributes.hpp"
#include "Text/XHtml/Strict/Elements.hpp"

namespace Text::XHtml::Extras {

using rts::Ref;
namespace KT = Kiv::Types;
namespace I = Text::XHtml::Internals;
namespace E = Text::XHtml::Strict::Elements;
namespace A = Text::XHtml::Strict::Attributes;
namespace List = Kiv::Internal::List;
namespace Show = Kiv::Internal::Show;

namespace {

Ref lit(const char* text, Ref tail) {
  return Kiv::CString::unpackAppendCString_h(reinterpret_cast<rts::Addr>(text), tail);
}
Ref one(Ref x) { return KT::op_colon(x, KT::Nil); }
bool is_nil(Ref evaluated) { return evaluated.tag() == KT::Nil_con; }

// A text node of an escaped string, none for the empty string.
template <Ref (*Escape)(Ref)>
Ref escaped_text(Ref s) {
  s = rts::eval(s);
  return is_nil(s) ? KT::Nil : one(I::HtmlString(rts::thunk<Escape>(s)));
}

}  // namespace

// ---- Text ---------------------------------------------------------------------------------------

Ref stringToHtml(Ref s) { return escaped_text<I::stringToHtmlString>(s); }
Ref lineToHtml(Ref s) { return escaped_text<I::detail::escape_line>(s); }

Ref primHtmlChar(Ref name) {
  static constinit const rts::StaticObj<2> semicolon{
      &KT::op_colon_info.info,
      {RTS_TAGGED(Show::ascii_chars[';'], 1).bits, RTS_TAGGED(KT::Nil_closure, KT::Nil_con).bits}};
  return one(I::HtmlString(
      lit("&", rts::thunk<List::op_plus_plus>(name, RTS_TAGGED(semicolon, KT::op_colon_con)))));
}

namespace {

constexpr char kCopy[] = "copy", kNbsp[] = "nbsp", kBullet[] = "#149";
template <const char* Name>
Ref entity() {
  return primHtmlChar(I::detail::literal<Name>());
}

Ref lines_to_html(Ref lines) {
  Ref cell = rts::eval(lines);
  if (is_nil(cell)) return KT::Nil;
  Ref line = rts::field(cell.obj(), 0);
  Ref rest = rts::eval(rts::field(cell.obj(), 1));
  if (is_nil(rest)) return lineToHtml(line);
  return List::op_plus_plus(lineToHtml(line),
                            rts::thunk<List::op_plus_plus>(E::br, rts::thunk<lines_to_html>(rest)));
}

}  // namespace

constinit rts::StaticThunk copyright_closure = rts::static_thunk<entity<kCopy>>();
constinit rts::StaticThunk spaceHtml_closure = rts::static_thunk<entity<kNbsp>>();
constinit rts::StaticThunk bullet_closure = rts::static_thunk<entity<kBullet>>();
constinit const Ref copyright = RTS_TAGGED(copyright_closure, 0);
constinit const Ref spaceHtml = RTS_TAGGED(spaceHtml_closure, 0);
constinit const Ref bullet = RTS_TAGGED(bullet_closure, 0);

Ref linesToHtml(Ref lines) { return lines_to_html(lines); }
Ref p(Ref content) { return E::paragraph(content); }

constinit const Ref stringToHtml_closure = RTS_FUN(stringToHtml);
constinit const Ref primHtmlChar_closure = RTS_FUN(primHtmlChar);
constinit const Ref lineToHtml_closure = RTS_FUN(lineToHtml);
constinit const Ref linesToHtml_closure = RTS_FUN(linesToHtml);
constinit const Ref p_closure = RTS_FUN(p);

// ---- Lists --------------------------------------------------------------------------------------

namespace {

Ref item(Ref html, Ref x) { return E::li(rts::suspend_apply(I::toHtml(html), x)); }

Ref definition(Ref html_term, Ref html_definition, Ref pair) {
  const rts::Obj* o = rts::eval(pair).obj();
  return List::op_plus_plus(
      E::dterm(rts::suspend_apply(I::toHtml(html_term), rts::field(o, 0))),
      rts::thunk<E::ddef>(rts::suspend_apply(I::toHtml(html_definition), rts::field(o, 1))));
}

}  // namespace

Ref ordList(Ref html, Ref items) {
  return E::olist(rts::thunk<List::concatMap>(rts::closure<item>(html), items));
}
Ref unordList(Ref html, Ref items) {
  return E::ulist(rts::thunk<List::concatMap>(rts::closure<item>(html), items));
}
Ref defList(Ref html_term, Ref html_definition, Ref pairs) {
  return E::dlist(
      rts::thunk<List::concatMap>(rts::closure<definition>(html_term, html_definition), pairs));
}
constinit const Ref ordList_closure = RTS_FUN(ordList);
constinit const Ref unordList_closure = RTS_FUN(unordList);
constinit const Ref defList_closure = RTS_FUN(defList);

// ---- Forms --------------------------------------------------------------------------------------

namespace {

// name and id of a non-empty name, then the given attributes.
Ref named(Ref name, Ref attrs) {
  if (is_nil(rts::eval(name))) return attrs;
  return KT::op_colon(A::name(name), KT::op_colon(A::identifier(name), attrs));
}

constexpr char kCheckbox[] = "checkbox", kHidden[] = "hidden", kRadio[] = "radio",
               kReset[] = "reset", kSubmit[] = "submit", kPassword[] = "password", kText[] = "text",
               kFile[] = "file", kImage[] = "image", kPost[] = "post";

template <const char* Type>
Ref valued(Ref name, Ref value) {
  return widget(I::detail::literal<Type>(), name, one(A::value(value)));
}
template <const char* Type>
Ref plain(Ref name) {
  return widget(I::detail::literal<Type>(), name, KT::Nil);
}

Ref method_post() { return A::method(I::detail::literal<kPost>()); }
constinit rts::StaticThunk method_post_closure = rts::static_thunk<method_post>();

Ref option_of(Ref choice) { return E::option(E::paragraph(choice)); }

}  // namespace

Ref widget(Ref type, Ref name, Ref attrs) {
  return I::ADDATTRS_Html_op_bang(E::input,
                                  KT::op_colon(A::thetype(type), rts::thunk<named>(name, attrs)));
}
Ref checkbox(Ref name, Ref value) { return valued<kCheckbox>(name, value); }
Ref hidden(Ref name, Ref value) { return valued<kHidden>(name, value); }
Ref radio(Ref name, Ref value) { return valued<kRadio>(name, value); }
Ref reset(Ref name, Ref value) { return valued<kReset>(name, value); }
Ref submit(Ref name, Ref value) { return valued<kSubmit>(name, value); }
Ref password(Ref name) { return plain<kPassword>(name); }
Ref textfield(Ref name) { return plain<kText>(name); }
Ref afile(Ref name) { return plain<kFile>(name); }
Ref clickmap(Ref name) { return plain<kImage>(name); }

Ref gui(Ref action, Ref content) {
  return I::ADDATTRS_Html_op_bang(
      E::form(content), KT::op_colon(A::action(action), one(RTS_TAGGED(method_post_closure, 0))));
}

Ref menu(Ref name, Ref choices) {
  return I::ADDATTRS_Html_op_bang(
      E::select(rts::thunk<List::concatMap>(RTS_FUN(option_of), choices)), one(A::name(name)));
}

constinit const Ref widget_closure = RTS_FUN(widget);
constinit const Ref checkbox_closure = RTS_FUN(checkbox);
constinit const Ref hidden_closure = RTS_FUN(hidden);
constinit const Ref radio_closure = RTS_FUN(radio);
constinit const Ref reset_closure = RTS_FUN(reset);
constinit const Ref submit_closure = RTS_FUN(submit);
constinit const Ref password_closure = RTS_FUN(password);
constinit const Ref textfield_closure = RTS_FUN(textfield);
constinit const Ref afile_closure = RTS_FUN(afile);
constinit const Ref clickmap_closure = RTS_FUN(clickmap);
constinit const Ref gui_closure = RTS_FUN(gui);
constinit const Ref menu_closure = RTS_FUN(menu);

// ---- Hot links ----------------------------------------------------------------------------------

Ref hotlink(Ref url, Ref contents) { return HotLink(url, contents, KT::Nil); }

namespace {
template <unsigned Field>
Ref hot_link_field(Ref link) {
  return rts::field(rts::eval(link).obj(), HotLink_slot[Field]);
}
}  // namespace

Ref hotLinkURL(Ref link) { return hot_link_field<0>(link); }
Ref hotLinkContents(Ref link) { return hot_link_field<1>(link); }
Ref hotLinkAttributes(Ref link) { return hot_link_field<2>(link); }
constinit const Ref hotlink_closure = RTS_FUN(hotlink);
constinit const Ref hotLinkURL_closure = RTS_FUN(hotLinkURL);
constinit const Ref hotLinkContents_closure = RTS_FUN(hotLinkContents);
constinit const Ref hotLinkAttributes_closure = RTS_FUN(hotLinkAttributes);

Ref ADDATTRS_HotLink_op_bang(Ref link, Ref attrs) {
  const rts::Obj* o = rts::eval(link).obj();
  return HotLink(rts::field(o, HotLink_slot[0]), rts::field(o, HotLink_slot[1]),
                 rts::thunk<List::op_plus_plus>(rts::field(o, HotLink_slot[2]), attrs));
}
constinit const Ref ADDATTRS_HotLink = RTS_FUN(ADDATTRS_HotLink_op_bang);

namespace {

Ref link_to_html(Ref link) {
  const rts::Obj* o = rts::eval(link).obj();
  return I::ADDATTRS_Html_op_bang(
      E::anchor(rts::field(o, HotLink_slot[1])),
      KT::op_colon(A::href(rts::field(o, HotLink_slot[0])), rts::field(o, HotLink_slot[2])));
}
Ref links_to_html(Ref links);

// The record form, in parentheses from precedence 11 on.
Ref link_shows_prec(Ref prec, Ref link, Ref s) {
  const rts::Obj* o = rts::eval(link).obj();
  bool paren = int64_t(rts::raw_field(rts::eval(prec).obj(), 0)) >= 11;
  Ref t = KT::op_colon(Show::char_box('}'), paren ? KT::op_colon(Show::char_box(')'), s) : s);
  t = lit(", hotLinkAttributes = ",
          rts::suspend_apply(Show::showList(I::Show_HtmlAttr), rts::field(o, HotLink_slot[2]), t));
  t = lit(", hotLinkContents = ", rts::suspend_apply(Show::showsPrec(I::Show_Html), prec,
                                                     rts::field(o, HotLink_slot[1]), t));
  t = KT::op_colon(Show::char_box('"'),
                   rts::thunk<Show::showLitString>(rts::field(o, HotLink_slot[0]),
                                                   KT::op_colon(Show::char_box('"'), t)));
  t = lit("HotLink {hotLinkURL = ", t);
  return paren ? KT::op_colon(Show::char_box('('), t) : t;
}
Ref link_shows(Ref link, Ref s) { return link_shows_prec(KT::box_int(0), link, s); }
Ref link_show(Ref link) { return link_shows(link, KT::Nil); }
Ref link_show_list(Ref links, Ref s) { return Show::showList__(RTS_FUN(link_shows), links, s); }

}  // namespace

KIV_STATIC_RECORD(HTML_HotLink, I::C_HTML, 2, KIV_F(link_to_html), KIV_F(links_to_html));
KIV_STATIC_RECORD(Show_HotLink, Show::C_Show, 3, KIV_F(link_shows_prec), KIV_F(link_show),
                  KIV_F(link_show_list));

namespace {
Ref links_to_html(Ref links) { return I::HTML_default_toHtmlFromList(HTML_HotLink, links); }
}  // namespace

}  // namespace Text::XHtml::Extras
