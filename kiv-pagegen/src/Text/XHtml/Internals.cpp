// Module Text.XHtml.Internals: the classes and their instances, the builders, and the standard
// classes of Html and HtmlAttr.  (Escaping: Internals/Escape.cpp; printers: Internals/Print.cpp.)
#include "Text/XHtml/Internals.hpp"

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"

namespace Text::XHtml::Internals {

using rts::Ref;
namespace KT = Kiv::Types;
namespace List = Kiv::Internal::List;

namespace {
// Returns its argument unchanged; it is the toHtml of the HTML Html record and, through concatMap,
// flattens a list of Html in html_from_list.
Ref identity(Ref x) { return x; }
// Takes a value that is already evaluated, so callers must run rts::eval first; a thunk would
// never show the Nil tag.
bool is_nil(Ref evaluated) { return evaluated.tag() == KT::Nil_con; }
Ref one(Ref x) { return KT::op_colon(x, KT::Nil); }
}  // namespace

// ---- The HTML class -----------------------------------------------------------------------------

KIV_SELECTOR(toHtml, 0);
// Index 1 of a C_HTML record, after toHtml at index 0; records are built in that order.
KIV_SELECTOR(toHtmlFromList, 1);

// Converts each item with the record's own toHtml and joins the results, so a type's list
// conversion is its item conversion repeated.
Ref HTML_default_toHtmlFromList(Ref self, Ref xs) { return concatHtml(self, xs); }
constinit const Ref HTML_default_toHtmlFromList_closure = RTS_FUN(HTML_default_toHtmlFromList);

namespace {

// An Html is its element list, so concatenating a list of Html is concatMap of identity.
Ref html_from_list(Ref hs) { return List::concatMap(RTS_FUN(identity), hs); }

// A character is escaped as a one-character string, lazily: '<' gives [HtmlString "&lt;"].
Ref char_to_html(Ref c) { return one(HtmlString(rts::thunk<stringToHtmlString>(one(c)))); }
// The string is evaluated only as far as its first cell, so "" gives noHtml rather than an empty
// text node.
Ref string_to_html(Ref s) {
  s = rts::eval(s);
  return is_nil(s) ? KT::Nil : one(HtmlString(rts::thunk<stringToHtmlString>(s)));
}

// A list converts through the element record's toHtmlFromList; with HTML_Char a string becomes one
// text node.
Ref list_to_html(Ref a, Ref xs) { return rts::apply(toHtmlFromList(a), xs); }
// Each inner list is converted by a's toHtmlFromList and the results are joined: ["a", "", "b"]
// with HTML_Char gives two text nodes, the empty string none.
Ref list_from_list(Ref a, Ref xss) { return List::concatMap(toHtmlFromList(a), xss); }

Ref maybe_to_html(Ref a, Ref m) {
  m = rts::eval(m);
  // Nothing contributes no elements; Just v is converted with a's toHtml.
  if (rts::con_number(m) == Kiv::Internal::Base::Nothing_con) return KT::Nil;
  return rts::apply(toHtml(a), Kiv::Internal::Base::Just_field<0>(m));
}
Ref maybe_from_list(Ref a, Ref ms) { return List::concatMap(rts::closure<maybe_to_html>(a), ms); }

}  // namespace

KIV_STATIC_RECORD(HTML_Html, C_HTML, 2, KIV_F(identity), KIV_F(html_from_list));
KIV_STATIC_RECORD(HTML_Char, C_HTML, 2, KIV_F(char_to_html), KIV_F(string_to_html));

// Each call makes a new record from a's, with closures that capture a.
Ref HTML_List(Ref a) {
  return C_HTML(rts::closure<list_to_html>(a), rts::closure<list_from_list>(a));
}
Ref HTML_Maybe(Ref a) {
  return C_HTML(rts::closure<maybe_to_html>(a), rts::closure<maybe_from_list>(a));
}
constinit const Ref HTML_List_closure = RTS_FUN(HTML_List);
constinit const Ref HTML_Maybe_closure = RTS_FUN(HTML_Maybe);

// ---- Attributes on elements ---------------------------------------------------------------------

Ref op_bang(Ref addattrs, Ref x, Ref attrs) { return rts::apply(addattrs, x, attrs); }
Ref changeAttrs(Ref changeattrs, Ref x, Ref f) { return rts::apply(changeattrs, x, f); }
constinit const Ref op_bang_closure = RTS_FUN(op_bang);
constinit const Ref changeAttrs_closure = RTS_FUN(changeAttrs);

namespace {

// An element with its attribute list made by `attributes` from the old one; text as it is.
template <Ref (*Attributes)(Ref, Ref)>
Ref rebuild(Ref arg, Ref element) {
  // Evaluated to learn the constructor; a text node has no attributes, so it is returned as it is.
  Ref e = rts::eval(element);
  if (rts::con_number(e) == HtmlString_con) return e;
  const rts::Obj* o = e.obj();
  // Name and content are kept; the new attribute list is a thunk computed from the old one only
  // when read.
  return HtmlTag(HtmlTag_field<0>(o), rts::thunk<Attributes>(arg, HtmlTag_field<1>(o)),
                 HtmlTag_field<2>(o));
}
// The old attributes come first, so given attributes follow those already on the element.
Ref appended(Ref added, Ref old) { return List::op_plus_plus(old, added); }
Ref changed(Ref f, Ref old) { return rts::apply(f, old); }

// fn x is suspended and b, the ADDATTRS operation of the result type, gives its result the
// attributes, so attributes can be attached before the argument exists.
Ref fun_bang_apply(Ref b, Ref fn, Ref attrs, Ref x) {
  return rts::apply(b, rts::suspend_apply(fn, x), attrs);
}
Ref fun_bang(Ref b, Ref fn, Ref attrs) { return rts::closure<fun_bang_apply>(b, fn, attrs); }
Ref fun_change_apply(Ref b, Ref fn, Ref f, Ref x) {
  return rts::apply(b, rts::suspend_apply(fn, x), f);
}
Ref fun_change(Ref b, Ref fn, Ref f) { return rts::closure<fun_change_apply>(b, fn, f); }

}  // namespace

// Only top-level elements are rebuilt; nested content keeps its attributes.
Ref ADDATTRS_Html_op_bang(Ref html, Ref attrs) {
  return List::map(rts::closure<rebuild<appended>>(attrs), html);
}
Ref CHANGEATTRS_Html_changeAttrs(Ref html, Ref f) {
  return List::map(rts::closure<rebuild<changed>>(f), html);
}
constinit const Ref ADDATTRS_Html = RTS_FUN(ADDATTRS_Html_op_bang);
constinit const Ref CHANGEATTRS_Html = RTS_FUN(CHANGEATTRS_Html_changeAttrs);

Ref ADDATTRS_Fun(Ref b) { return rts::closure<fun_bang>(b); }
Ref CHANGEATTRS_Fun(Ref b) { return rts::closure<fun_change>(b); }
constinit const Ref ADDATTRS_Fun_closure = RTS_FUN(ADDATTRS_Fun);
constinit const Ref CHANGEATTRS_Fun_closure = RTS_FUN(CHANGEATTRS_Fun);

// ---- Builders -----------------------------------------------------------------------------------

constinit const Ref noHtml = RTS_TAGGED(KT::Nil_closure, KT::Nil_con);

// Only the first cell is evaluated, so this is cheap even for a long Html.
Ref isNoHtml(Ref html) { return KT::box_bool(is_nil(rts::eval(html))); }
Ref getHtmlElements(Ref html) { return html; }
Ref concatHtml(Ref html, Ref xs) { return List::concatMap(toHtml(html), xs); }

// x is converted lazily; f receives the suspended Html.
Ref op_lt_lt(Ref html, Ref f, Ref x) { return rts::apply(f, rts::suspend_apply(toHtml(html), x)); }

Ref op_plus_plus_plus(Ref html_a, Ref html_b, Ref a, Ref b) {
  // The first conversion is applied at once and the second suspended, so b is converted only when
  // ++ reaches the end of a's elements.
  return List::op_plus_plus(rts::apply(toHtml(html_a), a), rts::suspend_apply(toHtml(html_b), b));
}

// s is evaluated to test for "" but stored unescaped, as the caller gave it.
Ref primHtml(Ref s) { return is_nil(rts::eval(s)) ? KT::Nil : one(HtmlString(s)); }
Ref tag(Ref name, Ref content) { return one(HtmlTag(name, KT::Nil, content)); }
Ref itag(Ref name) { return tag(name, KT::Nil); }

// The value is escaped lazily, when the attribute is printed.
Ref strAttr(Ref name, Ref value) { return HtmlAttr(name, rts::thunk<stringToHtmlString>(value)); }

namespace {
// Writes the decimal digits of the unboxed Int in front of an empty string, e.g. 42 gives "42".
Ref decimal(Ref n) { return Kiv::Internal::Show::show_int_append(KT::unbox_int(n), KT::Nil); }
}  // namespace

Ref intAttr(Ref name, Ref n) { return HtmlAttr(name, rts::thunk<decimal>(n)); }
// emptyAttr "checked" prints as checked="checked".
Ref emptyAttr(Ref name) { return HtmlAttr(name, name); }

Ref htmlAttrPair(Ref attr) {
  const rts::Obj* o = rts::eval(attr).obj();
  return Kiv::Tuple::Tuple2(HtmlAttr_field<0>(o), HtmlAttr_field<1>(o));
}

namespace {
// Name is the field name used in the error raised when the element is an HtmlString.
template <unsigned Field, const char* Name>
Ref tag_field(Ref element) {
  Ref e = rts::eval(element);
  if (rts::con_number(e) != HtmlTag_con) Kiv::Internal::Exception::raise_rec_sel_error(Name);
  return HtmlTag_field<Field>(e);
}
constexpr char kMarkupTag[] = "markupTag", kMarkupAttrs[] = "markupAttrs",
               kMarkupContent[] = "markupContent";
}  // namespace

Ref markupTag(Ref element) { return tag_field<0, kMarkupTag>(element); }
Ref markupAttrs(Ref element) { return tag_field<1, kMarkupAttrs>(element); }
Ref markupContent(Ref element) { return tag_field<2, kMarkupContent>(element); }

constinit const Ref isNoHtml_closure = RTS_FUN(isNoHtml);
constinit const Ref getHtmlElements_closure = RTS_FUN(getHtmlElements);
constinit const Ref concatHtml_closure = RTS_FUN(concatHtml);
constinit const Ref op_lt_lt_closure = RTS_FUN(op_lt_lt);
constinit const Ref op_plus_plus_plus_closure = RTS_FUN(op_plus_plus_plus);
constinit const Ref primHtml_closure = RTS_FUN(primHtml);
constinit const Ref tag_closure = RTS_FUN(tag);
constinit const Ref itag_closure = RTS_FUN(itag);
constinit const Ref strAttr_closure = RTS_FUN(strAttr);
constinit const Ref intAttr_closure = RTS_FUN(intAttr);
constinit const Ref emptyAttr_closure = RTS_FUN(emptyAttr);
constinit const Ref htmlAttrPair_closure = RTS_FUN(htmlAttrPair);
constinit const Ref markupTag_closure = RTS_FUN(markupTag);
constinit const Ref markupAttrs_closure = RTS_FUN(markupAttrs);
constinit const Ref markupContent_closure = RTS_FUN(markupContent);

// ---- Semigroup and Monoid -----------------------------------------------------------------------

Ref Semigroup_Html_op_lt_gt(Ref a, Ref b) { return List::op_plus_plus(a, b); }

Ref Semigroup_Html_sconcat(Ref xs) {
  Ref ne = rts::eval(xs);
  namespace KB = Kiv::Internal::Base;
  // The non-empty list gives its head and tail; the head's elements come first and the rest is
  // concatenated only when reached.
  return List::op_plus_plus(KB::op_colon_bar_field<0>(ne),
                            rts::thunk<Monoid_Html_mconcat>(KB::op_colon_bar_field<1>(ne)));
}

Ref Monoid_Html_mconcat(Ref xs) { return html_from_list(xs); }

namespace {

namespace Integer = Kiv::Num::Integer;

// The literal 0 of the multiplier's type is made from the Integer 0 with its fromInteger.
constinit const rts::StaticObj<1> integer_zero{&Integer::IS_info.info, {0}};

// The elements of x, then those of x again, `copies` times in all (an Integer, at least 1);
// `xs` is where the current copy stands.  x is not empty.
Ref repeated(Ref copies, Ref x, Ref xs) {
  // When the current copy ends, copies is decremented and the walk restarts at x; with copies 2
  // and x [e], e is produced, copies drops to 1, e again, then 0 ends the list.
  Ref cell = rts::eval(xs);
  // x must be non-empty, otherwise a restart would find nil again without producing an element;
  // stimes_now returns early for empty x.
  if (is_nil(cell)) {
    copies = Integer::integerSub(copies, Integer::integerOne);
    if (Integer::integerIsZero(copies).tag() == KT::True_con) return KT::Nil;
    cell = rts::eval(x);
  }
  return KT::op_colon(KT::op_colon_field<0>(cell),
                      rts::thunk<repeated>(copies, x, KT::op_colon_field<1>(cell)));
}

Ref stimes_now(Ref integral, Ref n, Ref x) {
  namespace InternalNum = Kiv::Internal::Num;
  Ref real = InternalNum::S_p1Integral(integral);
  // The zero of n's own type is made by its fromInteger, so the comparison works for any Integral
  // type.
  Ref zero = rts::apply(InternalNum::fromInteger(InternalNum::S_p1Real(real)),
                        RTS_TAGGED(integer_zero, Integer::IS_tag));
  // n <= 0 raises the positive-multiplier error; this runs only when the thunk from
  // Semigroup_Html_stimes is first evaluated.
  if (rts::eval(rts::apply(Kiv::Classes::op_lt_eq(InternalNum::S_p2Real(real)), n, zero)).tag() ==
      KT::True_con)
    Kiv::Internal::Exception::raise_error_without_stack(
        Kiv::Internal::Messages::kStimesNotPositive);
  // An empty x gives noHtml for any positive n, before n is converted.
  if (is_nil(rts::eval(x))) return KT::Nil;
  // n becomes an Integer so the count can be decremented without overflow; x is both the whole and
  // the starting position.
  return repeated(rts::apply(InternalNum::toInteger(integral), n), x, x);
}

}  // namespace

Ref Semigroup_Html_stimes(Ref integral, Ref n, Ref x) {
  // Deferred, so the check and the error happen when the result is first examined.
  return rts::thunk<stimes_now>(integral, n, x);
}

KIV_STATIC_RECORD(Semigroup_Html, Kiv::Internal::Base::C_Semigroup, 3,
                  KIV_F(Semigroup_Html_op_lt_gt), KIV_F(Semigroup_Html_sconcat),
                  KIV_F(Semigroup_Html_stimes));
// Fields in order: the Semigroup superclass, mempty as the shared [], mappend as <>, and mconcat.
KIV_STATIC_RECORD(Monoid_Html, Kiv::Internal::Base::C_Monoid, 4, KIV_R(Semigroup_Html),
                  RTS_TAGGED(KT::Nil_closure, KT::Nil_con).bits, KIV_F(Semigroup_Html_op_lt_gt),
                  KIV_F(Monoid_Html_mconcat));

// ---- Show HtmlAttr ------------------------------------------------------------------------------

namespace {

constexpr char kEqualsQuote[] = "=\"";

// name ="value" with the value's characters as a string literal writes them, then s.
Ref attr_shows(Ref attr, Ref s) {
  // showLitString writes the value's characters with the standard escapes but no quotes; the
  // opening quote comes from kEqualsQuote and the closing one is put before s here.
  const rts::Obj* o = rts::eval(attr).obj();
  Ref quoted = Kiv::CString::lit_append(
      kEqualsQuote, rts::thunk<Kiv::Internal::Show::showLitString>(
                        HtmlAttr_field<1>(o), KT::op_colon(Kiv::Internal::Show::char_box('"'), s)));
  return List::op_plus_plus(HtmlAttr_field<0>(o), quoted);
}
// The precedence is ignored, since name="value" never needs parentheses.
Ref attr_shows_prec(Ref, Ref attr, Ref s) { return attr_shows(attr, s); }
Ref attr_show(Ref attr) { return attr_shows(attr, KT::Nil); }
// The standard list form: brackets with the attributes separated by commas, each written by
// attr_shows.
Ref attr_show_list(Ref attrs, Ref s) {
  return Kiv::Internal::Show::showList__(RTS_FUN(attr_shows), attrs, s);
}

}  // namespace

KIV_STATIC_RECORD(Show_HtmlAttr, Kiv::Internal::Show::C_Show, 3, KIV_F(attr_shows_prec),
                  KIV_F(attr_show), KIV_F(attr_show_list));

}  // namespace Text::XHtml::Internals
