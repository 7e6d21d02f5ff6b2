// Module Text.XHtml: the gathering of the XHTML library, with no definitions of its own: the
// markup model and printers, the Transitional documents with the Strict and Transitional
// vocabularies, and the extras.
#pragma once

#include "Text/XHtml/Extras.hpp"
#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Transitional.hpp"

namespace Text::XHtml {

using namespace ::Text::XHtml::Internals;
using namespace ::Text::XHtml::Transitional;
using namespace ::Text::XHtml::Extras;

}  // namespace Text::XHtml
