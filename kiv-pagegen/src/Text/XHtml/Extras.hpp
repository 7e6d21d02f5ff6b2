// Module Text.XHtml.Extras: ready-made markup: escaped text and lines, entities, lists, form
// widgets, a form, a selection menu and hot links.
#pragma once

#include "Text/XHtml/Extras.data.hpp"
#include "Text/XHtml/Internals.hpp"

namespace Text::XHtml::Extras {

/*
 * Every builder here is lazy and total; text from the caller is escaped once, when the value is
 * made (stringToHtmlString), except the entity name of primHtmlChar and the URL of a HotLink,
 * which is kept as given and escaped when the link becomes markup.
 */

// ---- Text ---------------------------------------------------------------------------------------

/// The entities "&copy;", "&nbsp;" and "&#149;", each one text node (constants).
extern rts::StaticThunk copyright_closure, spaceHtml_closure, bullet_closure;
extern const rts::Ref copyright, spaceHtml, bullet;

/// stringToHtml s: one escaped text node; noHtml for "".
rts::Ref stringToHtml(rts::Ref s);
/// primHtmlChar name: the text node "&", name (unescaped), ";".
rts::Ref primHtmlChar(rts::Ref name);
/// lineToHtml s: s escaped, every blank written as "&nbsp;"; noHtml for "".
///   lineToHtml("a & b")  ==>  [HtmlString "a&nbsp;&amp;&nbsp;b"]
rts::Ref lineToHtml(rts::Ref s);
/// linesToHtml lines: the lines as lineToHtml makes them with a br element between two lines
/// (n lines give n - 1 br elements; an empty line gives no text node but keeps its br).
rts::Ref linesToHtml(rts::Ref lines);
/// p: the paragraph element.
rts::Ref p(rts::Ref content);
extern const rts::Ref stringToHtml_closure, primHtmlChar_closure, lineToHtml_closure,
    linesToHtml_closure, p_closure;

// ---- Lists --------------------------------------------------------------------------------------

/// ordList (record, items): an ol element of one li element per item (toHtml of the item).
rts::Ref ordList(rts::Ref html, rts::Ref items);
/// unordList (record, items): the same as a ul element.
rts::Ref unordList(rts::Ref html, rts::Ref items);
/// defList (term record, definition record, pairs): a dl element of a dt and a dd per pair.
rts::Ref defList(rts::Ref html_term, rts::Ref html_definition, rts::Ref pairs);
extern const rts::Ref ordList_closure, unordList_closure, defList_closure;

// ---- Forms --------------------------------------------------------------------------------------

/// widget type name attrs: an empty input element whose attributes are type, then (for a
/// non-empty name) name and id, each the escaped name, then attrs.
rts::Ref widget(rts::Ref type, rts::Ref name, rts::Ref attrs);
/// The widgets of a type: checkbox, hidden, radio, reset and submit (name, value) add the value
/// attribute; password, textfield ("text"), afile ("file") and clickmap ("image") take a name.
rts::Ref checkbox(rts::Ref name, rts::Ref value);
rts::Ref hidden(rts::Ref name, rts::Ref value);
rts::Ref radio(rts::Ref name, rts::Ref value);
rts::Ref reset(rts::Ref name, rts::Ref value);
rts::Ref submit(rts::Ref name, rts::Ref value);
rts::Ref password(rts::Ref name);
rts::Ref textfield(rts::Ref name);
rts::Ref afile(rts::Ref name);
rts::Ref clickmap(rts::Ref name);
/// gui action content: a form element with the attributes action (escaped) and method "post".
rts::Ref gui(rts::Ref action, rts::Ref content);
/// menu name choices: a select element (attribute name, escaped) holding, per choice, an option
/// element holding a p element holding the choice.
rts::Ref menu(rts::Ref name, rts::Ref choices);
extern const rts::Ref widget_closure, checkbox_closure, hidden_closure, radio_closure,
    reset_closure, submit_closure, password_closure, textfield_closure, afile_closure,
    clickmap_closure, gui_closure, menu_closure;

// ---- Hot links ----------------------------------------------------------------------------------

/// hotlink url contents: the HotLink of no further attributes.
rts::Ref hotlink(rts::Ref url, rts::Ref contents);
/// The fields of a HotLink.
rts::Ref hotLinkURL(rts::Ref link);
rts::Ref hotLinkContents(rts::Ref link);
rts::Ref hotLinkAttributes(rts::Ref link);
extern const rts::Ref hotlink_closure, hotLinkURL_closure, hotLinkContents_closure,
    hotLinkAttributes_closure;

/// HTML HotLink: an a element with href (the escaped URL) and the link's attributes, around its
/// contents.  ADDATTRS HotLink: the link with the attributes after its own.  Show HotLink: the
/// record form, HotLink {hotLinkURL = "..", hotLinkContents = .., hotLinkAttributes = [..]}, in
/// parentheses from precedence 11 on.
extern const rts::Ref HTML_HotLink, ADDATTRS_HotLink, Show_HotLink;
rts::Ref ADDATTRS_HotLink_op_bang(rts::Ref link, rts::Ref attrs);

}  // namespace Text::XHtml::Extras
