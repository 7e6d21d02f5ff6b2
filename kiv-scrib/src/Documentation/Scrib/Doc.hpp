// Module Documentation.Scrib.Doc: combining documents and documented comments.
#pragma once

#include "Documentation/Scrib/Types.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Doc {

/*
 * docAppend d1 d2 tries these in order and takes the first that matches (only the outermost one or
 * two nodes are looked at; "a list" is DocUnorderedList, DocOrderedList or DocDefList, and two
 * lists of one kind join their items, d1's first, numbers unchanged):
 *
 *   1  d1 is DocEmpty                                       d2
 *   2  d1, d2 lists of one kind                             one list of both's items
 *   3  d1 a list, d2 = DocAppend (list of that kind) y      DocAppend (one list) y
 *   4  d2 is DocEmpty                                       d1
 *   5  d1 = DocAppend x (DocString a), d2 = DocString b     DocAppend x (DocString (a ++ b))
 *   6  DocString a, DocString b                             DocString (a ++ b)
 *   7  DocString a, d2 = DocAppend (DocString b) y          DocAppend (DocString (a ++ b)) y
 *   8  otherwise                                            DocAppend d1 d2
 *
 * Joined texts and item lists are lazy: their cells are made when they are read, the last piece is
 * shared, never copied.  docConcat is docAppend folded from the right, starting from DocEmpty; it
 * evaluates the elements first to last, then combines them from the last in a loop, joining each
 * run of neighbouring texts (or lists) once, so its cost is linear in the number of elements and
 * the text read, and a million elements cost no native stack.
 *
 *   docConcat [DocString "a", x, DocString "b", DocString "c"]
 *     ==>  DocAppend (DocString "a") (DocAppend x (DocString "bc"))
 */
rts::Ref docAppend(rts::Ref d1, rts::Ref d2);
rts::Ref docConcat(rts::Ref docs);

/// docParagraph p: DocCodeBlock (docCodeBlock m) when p is a DocMonospaced m alone or with blank
/// texts around it in one of the shapes `s m`, `m s`, `s1 (m s2)` (a text is blank when every
/// character is white space: Kiv.Internal.Unicode's is_space); DocParagraph p otherwise.
rts::Ref docParagraph(rts::Ref p);
/// docCodeBlock d: the last text of d's right spine without its trailing spaces and tabs (other
/// white space stops the trimming); the DocAppends on the way rebuilt, any other end unchanged.
rts::Ref docCodeBlock(rts::Ref d);

/// metaAppend m1 m2: m1 when its since is present, else m2.
rts::Ref metaAppend(rts::Ref m1, rts::Ref m2);
/// metaConcat ms: a Meta of the first present since, absent when there is none.
rts::Ref metaConcat(rts::Ref metas);
/// metaDocAppend a b: since b's when present, else a's (the second wins); docAppend of the
/// documents.
rts::Ref metaDocAppend(rts::Ref a, rts::Ref b);
/// metaDocConcat mds: since the last present one; document docConcat of the documents.
rts::Ref metaDocConcat(rts::Ref meta_docs);
/// The MetaDoc of no since and DocEmpty, one shared value.
extern const rts::Ref emptyMetaDoc;
extern const rts::StaticObj<2> emptyMetaDoc_closure;

extern const rts::Ref docAppend_closure, docConcat_closure, docParagraph_closure,
    docCodeBlock_closure, metaAppend_closure, metaConcat_closure, metaDocAppend_closure,
    metaDocConcat_closure;

}  // namespace Documentation::Scrib::Doc
