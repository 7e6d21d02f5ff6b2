// Module Text.XHtml.Transitional: documents of the XHTML 1.0 Transitional dialect, with the markup
// model, the Strict vocabulary and what the Transitional dialect adds to it.
#pragma once

#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Strict/Attributes.hpp"
#include "Text/XHtml/Strict/Elements.hpp"
#include "Text/XHtml/Transitional/Attributes.hpp"
#include "Text/XHtml/Transitional/Elements.hpp"

namespace Text::XHtml::Transitional {

using namespace ::Text::XHtml::Internals;
using namespace ::Text::XHtml::Strict::Elements;
using namespace ::Text::XHtml::Strict::Attributes;
using namespace ::Text::XHtml::Transitional::Elements;
using namespace ::Text::XHtml::Transitional::Attributes;

/// The Transitional document type declaration, without a line end (made on first use):
///   <!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN"
///   "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
extern rts::StaticThunk docType_closure;
extern const rts::Ref docType;

/// The documents of a value of an HTML type (its record first): showHtmlInternal,
/// renderHtmlInternal and prettyHtmlInternal with this dialect's docType.
rts::Ref showHtml(rts::Ref html, rts::Ref x);
rts::Ref renderHtml(rts::Ref html, rts::Ref x);
rts::Ref prettyHtml(rts::Ref html, rts::Ref x);

extern const rts::Ref showHtml_closure, renderHtml_closure, prettyHtml_closure;

}  // namespace Text::XHtml::Transitional
