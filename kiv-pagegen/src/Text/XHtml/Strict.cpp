// Module Text.XHtml.Strict: the Strict declaration and documents.
#include "Text/XHtml/Strict.hpp"

namespace Text::XHtml::Strict {

using rts::Ref;
namespace KT = Kiv::Types;

KIV_XHTML_DIALECT(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">");

namespace {
constexpr char kLang[] = "lang", kXmlLang[] = "xml:lang";
constinit rts::StaticThunk lang_name = rts::static_thunk<detail::literal<kLang>>();
constinit rts::StaticThunk xml_lang_name = rts::static_thunk<detail::literal<kXmlLang>>();
}  // namespace

Ref renderHtmlWithLanguage(Ref html, Ref lang, Ref x) {
  Ref code = rts::thunk<stringToHtmlString>(lang);  // one escape, shared by both attributes
  // The root's attributes, in print order: xmlns, then lang and xml:lang, each written as `
  // name="value"`.
  Ref attrs = KT::op_colon(
      detail::xmlns_attribute,
      KT::op_colon(HtmlAttr(RTS_UNTAGGED(lang_name), code),
                   KT::op_colon(HtmlAttr(RTS_UNTAGGED(xml_lang_name), code), KT::Nil)));
  // x goes through toHtml only when the printer examines the root's content, which happens before
  // the root's "<" comes out.
  Ref root = HtmlTag(detail::html_name, attrs, rts::suspend_apply(toHtml(html), x));
  // The output is the doctype, a newline, the root indented from depth 0, then a final newline.
  return detail::render_document(docType, KT::op_colon(root, KT::Nil));
}
constinit const Ref renderHtmlWithLanguage_closure = RTS_FUN(renderHtmlWithLanguage);

}  // namespace Text::XHtml::Strict
