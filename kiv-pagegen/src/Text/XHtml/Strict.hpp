// Module Text.XHtml.Strict: documents of the XHTML 1.0 Strict dialect, with the markup model and
// the Strict vocabulary.
#pragma once

#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Strict/Attributes.hpp"
#include "Text/XHtml/Strict/Elements.hpp"

namespace Text::XHtml::Strict {

using namespace ::Text::XHtml::Internals;
using namespace ::Text::XHtml::Strict::Elements;
using namespace ::Text::XHtml::Strict::Attributes;

/// The Strict document type declaration, without a line end (made on first use):
///   <!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"
///   "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
extern rts::StaticThunk docType_closure;
extern const rts::Ref docType;

/// The documents of a value of an HTML type (its record first): showHtmlInternal,
/// renderHtmlInternal and prettyHtmlInternal with this dialect's docType.
rts::Ref showHtml(rts::Ref html, rts::Ref x);
rts::Ref renderHtml(rts::Ref html, rts::Ref x);
rts::Ref prettyHtml(rts::Ref html, rts::Ref x);

/// renderHtmlWithLanguage (record, language code, content): the indented document whose root has
/// the attributes xmlns, lang and xml:lang, the last two the escaped code.
rts::Ref renderHtmlWithLanguage(rts::Ref html, rts::Ref lang, rts::Ref x);

extern const rts::Ref showHtml_closure, renderHtml_closure, prettyHtml_closure,
    renderHtmlWithLanguage_closure;

}  // namespace Text::XHtml::Strict
