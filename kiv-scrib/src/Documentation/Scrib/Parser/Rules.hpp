// Module Documentation.Scrib.Parser, internal: the inline rules built as parsers from the
// combinators (Note [Two engines] in Parser.hpp), and what both engines share.
#pragma once

#include <cstdint>
#include <string_view>

#include "rts/rts.hpp"

namespace Documentation::Scrib::Parser::Rules {

// The makers of the rule values, each run once (the values are constants made on first use).
rts::Ref make_paragraph();
rts::Ref make_monospace();
rts::Ref make_anchor();
rts::Ref make_identifier();
rts::Ref make_module_name();
rts::Ref make_picture();
rts::Ref make_math_display();
rts::Ref make_math_inline();
rts::Ref make_markdown_image();
rts::Ref make_markdown_link();
rts::Ref make_hyperlink();
rts::Ref make_bold();
rts::Ref make_emphasis();
rts::Ref make_encoded_char();
rts::Ref make_plain();
rts::Ref make_skip_special();
rts::Ref make_module_name_string();
rts::Ref make_markdown_link_text();
rts::Ref make_markdown_link_target();
rts::Ref make_angle_bracket_link();
rts::Ref make_auto_url();
rts::Ref make_text_paragraph();
rts::Ref make_link_paragraph();
rts::Ref make_term_text();

/// takeWhile_, takeWhile1_ and disallowNewline.
rts::Ref take_while_escaped(rts::Ref predicate);
rts::Ref non_empty(rts::Ref text_parser);
rts::Ref no_newline(rts::Ref text_parser);

// ---- Shared by both engines ----

/// The character a reference "&#...;" names: code point n, or U+FFFD (the replacement
/// character) when n is negative or above U+10FFFF (a long number wraps around to anything).
char32_t referenced_char(int64_t n);
/// A picture's title from its link text: the text as plain text, identifiers as written, module
/// references as nothing (markup of the plainMarkup record made once).
rts::Ref image_title(rts::Ref doc);
/// The document of a bare URL: DocHyperlink url, with a final ',', '.', '!' or '?' put after it
/// as text (docAppend of the two).
rts::Ref auto_url_doc(std::u32string_view url);

}  // namespace Documentation::Scrib::Parser::Rules
