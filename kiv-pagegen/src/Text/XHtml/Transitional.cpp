// Module Text.XHtml.Transitional: the Transitional declaration and documents.
#include "Text/XHtml/Transitional.hpp"

namespace Text::XHtml::Transitional {

KIV_XHTML_DIALECT(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");

}  // namespace Text::XHtml::Transitional
