// Module Trace.Tally.Mix: the module index, its file, the search for it, the hashes of the box
// labels, and the forest of a module's spans.
#pragma once

#include "Trace/Tally/Mix.data.hpp"
#include "Trace/Tally/Tix.hpp"
#include "Trace/Tally/Util.hpp"
#include "rts/rts.hpp"

namespace Trace::Tally::Mix {

/*
 * Mix path time hash tabstop entries, all fields lazy; BoxLabel and CondBox compare by
 * constructor order, then fields.  The file is the derived text on one line, no newline after it:
 *
 *   Mix "src/M.hs" 2024-01-02 03:04:05.5 UTC 40213 8 [(3:5-3:17,BinBox CondBinBox True)]
 *
 * read back by the derived reader: spans by the lazy reader of Note [Spans], the time stamp by
 * Kiv.Internal.Time's (Note [The text of a UTCTime]).
 */

/// mixName dir name: dir joined (combine) to the name with "mix" added: "ix/Data.Queue.mix".
rts::Ref mixName(rts::Ref dir, rts::Ref name);
/// mixCreate dir name mix: the text of mix into mixName dir name, written whole (Note [Writing a
/// file whole]) in a new handle's encoding.  The directory is not created.
rts::Ref mixCreate(rts::Ref dir, rts::Ref name, rts::Ref mix, rts::World);

/*
 * readMix dirs (Left name | Right tixModule): reads mixName dir name from every directory, in
 * order (a directory whose file cannot be read or decoded holds no match), then:
 *   - no match: error "can not find <name> in <dirs joined by ", ">";
 *   - each match is the parse of its whole text, or error "can not parse <path>"; with a
 *     TixModule every match is parsed now and its hash checked against the module's ("hash in tix
 *     file for module <name> (<hash>)\ndoes not match hash in <path> (<hash>)"); with a name the
 *     parse is left until the record is used;
 *   - one match is the result; several must all equal the first (error "found <n> different
 *     instances of <name> in <dirs>"), which is then the result.
 */
rts::Ref readMix(rts::Ref dirs, rts::Ref module, rts::World);
extern const rts::Ref mixName_closure, mixCreate_closure, readMix_closure;

/// TallyHash of the labels: GuardBinBox 16, CondBinBox 32, QualBinBox 48; ExpBox b 256 + b;
/// TopLevelBox ns 512 + hash of ns; LocalBox ns 768 + hash of ns; BinBox k b 1024 + hash (k, b).
extern const rts::Ref TallyHash_CondBox, TallyHash_BoxLabel;

/*
 * Note [The span forest]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * createMixEntryDom entries makes a forest of rose trees labelled (span, values) from (span, value)
 * pairs: each entry is inserted into the forest made of the entries after it (a right fold), so
 * the last entry goes in first.  Inserting (s, x) into a list of trees:
 *
 *   - trees whose span contains s each get it: x in front of the values of a tree of span s,
 *     else s inserted among its children; the other trees stay;
 *   - else trees whose spans lie inside s become, in order, the children of a new tree (s, [x])
 *     put first, the rest following;
 *   - else a new tree (s, [x]) goes first.
 *
 * So siblings never contain one another and every list is in the order its trees were made,
 * newest first.  The result does depend on the order of the entries: a span that lies inside two
 * partly overlapping siblings is put under both, but only if they were there before it.
 *
 * Siblings form a chain in the containment order: sorted by start, their ends rise too, so the
 * trees containing s, and those inside s, are each one run of the siblings sorted by start, found
 * by two binary searches.  The fold keeps each list of siblings that way (and the order each tree
 * was made in, for the result), descending from list to list with a stack of its own, so neither
 * the number of entries nor the depth of nesting adds native stack.  The copies of a span put
 * under several siblings, and what goes under them later, are one list held by each (Note [Sharing
 * in the span forest] in Mix/Forest.cpp), so memory and time follow the distinct subtrees; the
 * result shares them too, and the check before it is returned looks at each list once.
 *
 * isGoodForest forest tests what the insertion guarantees: in every tree the children lie inside
 * the tree's span and none equals it, and no tree of one list lies inside another of the same
 * list.  The last test sorts the spans by start (ends descending among equal starts) and sweeps
 * for a span ending no later than the furthest end before it: O(n log n) where comparing every
 * pair would be quadratic, with the same answer.  The trees are visited in the order the nested
 * definition visits them, with a stack of our own.
 */

/// createMixEntryDom show entries: the forest of Note [The span forest], checked as isGoodForest
/// checks, before it is made (error "createMixEntryDom: bad forest").  `show` (the values' Show
/// record) is not used.
rts::Ref createMixEntryDom(rts::Ref show, rts::Ref entries);
/// isGoodForest forest: Note [The span forest].
rts::Ref isGoodForest(rts::Ref forest);
extern const rts::Ref createMixEntryDom_closure, isGoodForest_closure;

}  // namespace Trace::Tally::Mix
