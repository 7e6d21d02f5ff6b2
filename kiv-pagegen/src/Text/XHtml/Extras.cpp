// Module Text.XHtml.Extras: text, entities, lists, form widgets and hot links.
#include "Text/XHtml/Extras.hpp"

#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "Text/XHtml/Strict/Attributes.hpp"
#include "Text/XHtml/Strict/Elements.hpp"

namespace Text::XHtml::Extras {

using rts::Ref;
namespace KT = Kiv::Types;
namespace XHtmlInternals = Text::XHtml::Internals;
namespace StrictElements = Text::XHtml::Strict::Elements;
namespace StrictAttributes = Text::XHtml::Strict::Attributes;
namespace List = Kiv::Internal::List;
namespace Show = Kiv::Internal::Show;

namespace {

Ref one(Ref x) { return KT::op_colon(x, KT::Nil); }
bool is_nil(Ref evaluated) { return evaluated.tag() == KT::Nil_con; }

// A text node of an escaped string, none for the empty string.
template <Ref (*Escape)(Ref)>
Ref escaped_text(Ref s) {
  // s is evaluated only to test for the empty string; the escaping itself stays suspended. The
  // empty string gives no markup at all, not an empty text node.
  s = rts::eval(s);
  return is_nil(s) ? KT::Nil : one(XHtmlInternals::HtmlString(rts::thunk<Escape>(s)));
}

}  // namespace

// ---- Text ---------------------------------------------------------------------------------------

Ref stringToHtml(Ref s) { return escaped_text<XHtmlInternals::stringToHtmlString>(s); }
Ref lineToHtml(Ref s) { return escaped_text<XHtmlInternals::detail::escape_line>(s); }

// Builds "&", the name, ";" as a text node that is not escaped, so "nbsp" gives "&nbsp;". The name
// is used as given.
Ref primHtmlChar(Ref name) {
  // The static one-character string ";" that ends every reference.
  static constinit const rts::StaticObj<2> semicolon{
      &KT::op_colon_info.info,
      {RTS_TAGGED(Show::ascii_chars[';'], KT::C_h_tag).bits,
       RTS_TAGGED(KT::Nil_closure, KT::Nil_con).bits}};
  return one(XHtmlInternals::HtmlString(Kiv::CString::lit_append(
      "&", rts::thunk<List::op_plus_plus>(name, RTS_TAGGED(semicolon, KT::op_colon_con)))));
}

namespace {

// The names given to primHtmlChar; "#149" yields "&#149;".
constexpr char kCopy[] = "copy", kNbsp[] = "nbsp", kBullet[] = "#149";
template <const char* Name>
Ref entity() {
  return primHtmlChar(XHtmlInternals::detail::literal<Name>());
}

// A br goes between lines but not after the last; the empty list gives no markup. ["a", "b"] gives
// a, br, b. Only the first cell of the rest is forced before joining.
Ref lines_to_html(Ref lines) {
  Ref cell = rts::eval(lines);
  if (is_nil(cell)) return KT::Nil;
  Ref line = KT::op_colon_field<0>(cell);
  Ref rest = rts::eval(KT::op_colon_field<1>(cell));
  if (is_nil(rest)) return lineToHtml(line);
  return List::op_plus_plus(
      lineToHtml(line),
      rts::thunk<List::op_plus_plus>(StrictElements::br, rts::thunk<lines_to_html>(rest)));
}

}  // namespace

// Each reference is built on first use and then shared.
constinit rts::StaticThunk copyright_closure = rts::static_thunk<entity<kCopy>>();
constinit rts::StaticThunk spaceHtml_closure = rts::static_thunk<entity<kNbsp>>();
constinit rts::StaticThunk bullet_closure = rts::static_thunk<entity<kBullet>>();
constinit const Ref copyright = RTS_UNTAGGED(copyright_closure);
constinit const Ref spaceHtml = RTS_UNTAGGED(spaceHtml_closure);
constinit const Ref bullet = RTS_UNTAGGED(bullet_closure);

Ref linesToHtml(Ref lines) { return lines_to_html(lines); }
Ref p(Ref content) { return StrictElements::paragraph(content); }

constinit const Ref stringToHtml_closure = RTS_FUN(stringToHtml);
constinit const Ref primHtmlChar_closure = RTS_FUN(primHtmlChar);
constinit const Ref lineToHtml_closure = RTS_FUN(lineToHtml);
constinit const Ref linesToHtml_closure = RTS_FUN(linesToHtml);
constinit const Ref p_closure = RTS_FUN(p);

// ---- Lists --------------------------------------------------------------------------------------

namespace {

// One li around the markup that the record's toHtml makes of x.
Ref item(Ref html, Ref x) {
  return StrictElements::li(rts::suspend_apply(XHtmlInternals::toHtml(html), x));
}

// The pair is evaluated; a dt of its first part is followed by a dd of its second, each converted
// with its own record.
Ref definition(Ref html_term, Ref html_definition, Ref pair) {
  Ref t = rts::eval(pair);
  return List::op_plus_plus(
      StrictElements::dterm(
          rts::suspend_apply(XHtmlInternals::toHtml(html_term), Kiv::Tuple::Tuple2_field<0>(t))),
      rts::thunk<StrictElements::ddef>(rts::suspend_apply(XHtmlInternals::toHtml(html_definition),
                                                          Kiv::Tuple::Tuple2_field<1>(t))));
}

}  // namespace

Ref ordList(Ref html, Ref items) {
  // The items are converted lazily, one li each, inside an ol.
  return StrictElements::olist(rts::thunk<List::concatMap>(rts::closure<item>(html), items));
}
Ref unordList(Ref html, Ref items) {
  return StrictElements::ulist(rts::thunk<List::concatMap>(rts::closure<item>(html), items));
}
Ref defList(Ref html_term, Ref html_definition, Ref pairs) {
  return StrictElements::dlist(
      rts::thunk<List::concatMap>(rts::closure<definition>(html_term, html_definition), pairs));
}
constinit const Ref ordList_closure = RTS_FUN(ordList);
constinit const Ref unordList_closure = RTS_FUN(unordList);
constinit const Ref defList_closure = RTS_FUN(defList);

// ---- Forms --------------------------------------------------------------------------------------

namespace {

// name and id of a non-empty name, then the given attributes.
Ref named(Ref name, Ref attrs) {
  // An empty name adds nothing; otherwise name and id both get the name, ahead of the given
  // attributes.
  if (is_nil(rts::eval(name))) return attrs;
  return KT::op_colon(StrictAttributes::name(name),
                      KT::op_colon(StrictAttributes::identifier(name), attrs));
}

constexpr char kCheckbox[] = "checkbox", kHidden[] = "hidden", kRadio[] = "radio",
               kReset[] = "reset", kSubmit[] = "submit", kPassword[] = "password", kText[] = "text",
               kFile[] = "file", kImage[] = "image", kPost[] = "post";

template <const char* Type>
Ref valued(Ref name, Ref value) {
  // The value attribute is the only extra attribute.
  return widget(XHtmlInternals::detail::literal<Type>(), name, one(StrictAttributes::value(value)));
}
template <const char* Type>
Ref plain(Ref name) {
  // No value attribute.
  return widget(XHtmlInternals::detail::literal<Type>(), name, KT::Nil);
}

Ref method_post() { return StrictAttributes::method(XHtmlInternals::detail::literal<kPost>()); }
// Shared by every form built by gui.
constinit rts::StaticThunk method_post_closure = rts::static_thunk<method_post>();

// Each choice is wrapped in a paragraph inside its option.
Ref option_of(Ref choice) { return StrictElements::option(StrictElements::paragraph(choice)); }

}  // namespace

Ref widget(Ref type, Ref name, Ref attrs) {
  // type comes first, then name and id and the caller's attributes, the latter suspended.
  return XHtmlInternals::ADDATTRS_Html_op_bang(
      StrictElements::input,
      KT::op_colon(StrictAttributes::thetype(type), rts::thunk<named>(name, attrs)));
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
  // The form's action, then method post.
  return XHtmlInternals::ADDATTRS_Html_op_bang(
      StrictElements::form(content),
      KT::op_colon(StrictAttributes::action(action), one(RTS_UNTAGGED(method_post_closure))));
}

Ref menu(Ref name, Ref choices) {
  // Only a name attribute is added, even when the name is empty, and no id.
  return XHtmlInternals::ADDATTRS_Html_op_bang(
      StrictElements::select(rts::thunk<List::concatMap>(RTS_FUN(option_of), choices)),
      one(StrictAttributes::name(name)));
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

// Each accessor evaluates the link and returns one field.
Ref hotLinkURL(Ref link) { return HotLink_field_hotLinkURL(rts::eval(link)); }
Ref hotLinkContents(Ref link) { return HotLink_field_hotLinkContents(rts::eval(link)); }
Ref hotLinkAttributes(Ref link) { return HotLink_field_hotLinkAttributes(rts::eval(link)); }
constinit const Ref hotlink_closure = RTS_FUN(hotlink);
constinit const Ref hotLinkURL_closure = RTS_FUN(hotLinkURL);
constinit const Ref hotLinkContents_closure = RTS_FUN(hotLinkContents);
constinit const Ref hotLinkAttributes_closure = RTS_FUN(hotLinkAttributes);

// URL and contents are kept; the new attributes are appended after the existing ones.
Ref ADDATTRS_HotLink_op_bang(Ref link, Ref attrs) {
  const rts::Obj* o = rts::eval(link).obj();
  return HotLink(HotLink_field_hotLinkURL(o), HotLink_field_hotLinkContents(o),
                 rts::thunk<List::op_plus_plus>(HotLink_field_hotLinkAttributes(o), attrs));
}
constinit const Ref ADDATTRS_HotLink = RTS_FUN(ADDATTRS_HotLink_op_bang);

namespace {

Ref link_to_html(Ref link) {
  const rts::Obj* o = rts::eval(link).obj();
  // An anchor around the contents, with href first and the link's own attributes after it.
  return XHtmlInternals::ADDATTRS_Html_op_bang(
      StrictElements::anchor(HotLink_field_hotLinkContents(o)),
      KT::op_colon(StrictAttributes::href(HotLink_field_hotLinkURL(o)),
                   HotLink_field_hotLinkAttributes(o)));
}
Ref links_to_html(Ref links);

// The record form, in parentheses from precedence 11 on.
Ref link_shows_prec(Ref prec, Ref link, Ref s) {
  const rts::Obj* o = rts::eval(link).obj();
  bool paren = KT::unbox_int(prec) >= 11;
  // The text is built from its end backwards: the closing brace (and parenthesis) first, each
  // field prepended in turn. The contents are shown at the precedence passed in.
  Ref t = KT::op_colon(Show::char_box('}'), paren ? KT::op_colon(Show::char_box(')'), s) : s);
  t = Kiv::CString::lit_append(", hotLinkAttributes = ",
                               rts::suspend_apply(Show::showList(XHtmlInternals::Show_HtmlAttr),
                                                  HotLink_field_hotLinkAttributes(o), t));
  t = Kiv::CString::lit_append(", hotLinkContents = ",
                               rts::suspend_apply(Show::showsPrec(XHtmlInternals::Show_Html), prec,
                                                  HotLink_field_hotLinkContents(o), t));
  // The URL is shown with showLitString between double quotes.
  t = KT::op_colon(Show::char_box('"'),
                   rts::thunk<Show::showLitString>(HotLink_field_hotLinkURL(o),
                                                   KT::op_colon(Show::char_box('"'), t)));
  t = Kiv::CString::lit_append("HotLink {hotLinkURL = ", t);
  return paren ? KT::op_colon(Show::char_box('('), t) : t;
}
// Precedence 0, so no parentheses.
Ref link_shows(Ref link, Ref s) { return link_shows_prec(KT::box_int(0), link, s); }
Ref link_show(Ref link) { return link_shows(link, KT::Nil); }
// The list form, each link shown by link_shows.
Ref link_show_list(Ref links, Ref s) { return Show::showList__(RTS_FUN(link_shows), links, s); }

}  // namespace

// toHtml and toHtmlFromList for links.
KIV_STATIC_RECORD(HTML_HotLink, XHtmlInternals::C_HTML, 2, KIV_F(link_to_html),
                  KIV_F(links_to_html));
// The Show record with showsPrec, show and showList.
KIV_STATIC_RECORD(Show_HotLink, Show::C_Show, 3, KIV_F(link_shows_prec), KIV_F(link_show),
                  KIV_F(link_show_list));

namespace {
Ref links_to_html(Ref links) {
  // The record's default list conversion, with this module's HTML record.
  return XHtmlInternals::HTML_default_toHtmlFromList(HTML_HotLink, links);
}
}  // namespace

}  // namespace Text::XHtml::Extras
