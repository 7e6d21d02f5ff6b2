// Module Documentation.Scrib.Markup: folding a document through a Markup record (DocMarkupH).
#pragma once

#include "Documentation/Scrib/Types.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Markup {

/*
 * markup m d calls the field of m that matches d's constructor (Types.hpp lists the 24 fields).
 * Texts, identifiers, pictures and examples are handed over as they are; every document in d is
 * handed over as its fold, suspended: a field that never looks at an argument never folds that
 * subtree, one that looks twice folds it once.  ModLink, Hyperlink, Header and Table records are
 * made when the field demands them, a Header's title folded then (its field is strict), a table
 * cell's contents when the cell is demanded.  DocEmpty gives markupEmpty itself.  markup calls
 * one field per node and suspends the rest, so how deep the evaluation of its result nests is up
 * to the fields.
 */
rts::Ref markup(rts::Ref m, rts::Ref doc);
/// markupPair m (t, d): the pair of the two folds, each suspended.
rts::Ref markupPair(rts::Ref m, rts::Ref pair);
extern const rts::Ref markup_closure, markupPair_closure;

/// The record of the tree's own constructors: markup with it rebuilds its argument, nothing
/// normalised.
extern const rts::Ref idMarkup;
extern const rts::StaticObj<24> idMarkup_closure;

/// plainMarkup renderMod renderId: plain text, with no separator ever inserted: texts, anchors,
/// mathematics and properties as they are; paragraphs, emphasis, bold, monospace, code blocks and
/// headers as their contents (a header's level dropped); a module link or hyperlink as its label,
/// else its name or address; a picture as its title, else its address; lists, examples and
/// tables as nothing; identifiers through renderId, unchecked references through renderMod.
rts::Ref plainMarkup(rts::Ref render_mod, rts::Ref render_id);
extern const rts::Ref plainMarkup_closure;

}  // namespace Documentation::Scrib::Markup
