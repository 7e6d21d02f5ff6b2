// Module Text.XHtml: the gathering of the XHTML library, with no definitions of its own: the
// markup model and printers, the Transitional documents with the Strict and Transitional
// vocabularies, the extras, the tables of markup and the debug view.  (The block tables under the
// tables of markup, Text.XHtml.BlockTable, have an above and a beside of their own and are not
// gathered.)
#pragma once

#include "Text/XHtml/Debug.hpp"
#include "Text/XHtml/Extras.hpp"
#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Table.hpp"
#include "Text/XHtml/Transitional.hpp"

namespace Text::XHtml {

using namespace ::Text::XHtml::Internals;
using namespace ::Text::XHtml::Transitional;
using namespace ::Text::XHtml::Extras;
using namespace ::Text::XHtml::Table;
using namespace ::Text::XHtml::Debug;

}  // namespace Text::XHtml
