// Module Text.XHtml.Frameset: the Frameset declaration and documents.
#include "Text/XHtml/Frameset.hpp"

namespace Text::XHtml::Frameset {

KIV_XHTML_DIALECT(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">");

}  // namespace Text::XHtml::Frameset
