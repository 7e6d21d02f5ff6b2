// kiv-scrib, internal: the block parser run natively over code points (Note [The block engine]).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rts/rts.hpp"

namespace Documentation::Scrib::Internal::Blocks {

/*
 * Note [The block engine]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * The block rules (paragraph and its alternatives, lists, code blocks, headers, tables, examples,
 * since-lines) run here over the code points of a text, as the inline engine does: a rule either
 * matches at a position, giving its value and where it stops, or leaves nothing behind.  No
 * States, outcomes or errors are made.  The rules never fail after reading in a way that an
 * enclosing rule could see (every alternative but the last backtracks, and the last one, a text
 * paragraph, matches any line holding a character that is not white space), so success and the
 * end position are all a caller needs.
 *
 * The user state is one variable per run, the since-metadata seen last.  A nested parse (the
 * paragraphs indented under a list item) shares it: a since-line in the nested text replaces it,
 * and a nested text without one leaves it as it was, so the last since-line in document order
 * wins, wherever it stands.
 *
 * Loops, not native frames, carry the runs whose length follows the data: the lines of a
 * paragraph or of an item, the items of a list, a run of headings (each heading takes the block
 * after it as its rest; the chain is folded from the right once the last block is known).  Only
 * the nesting of indented paragraphs recurses, one level per four spaces of indentation, through
 * the run-time stack check; each level is parsed over its part of one buffer, rewritten in place
 * (Note [Nested paragraphs in place] in Blocks.cpp).
 */

/// The rules a caller can run one at a time (the parser values of Documentation.Scrib.Parser).
enum class Rule {
  kParagraph,
  kExamples,
  kTable,
  kSince,
  kUnorderedList,
  kOrderedList,
  kDefinitionList,
  kBirdtracks,
  kCodeblock,
  kProperty,
  kHeader,
  kEmptyLines,
};

/// The block parser over a whole evaluated text (blank lines, then blocks separated by blank
/// lines), from the since-metadata `since` (Maybe MetaSince), which it updates.  The document is
/// the blocks' documents joined with docAppend from the right.  Returns false, with `stop` the
/// position where the blocks ended, when the text does not end there (only a last line of
/// horizontal space without a line feed can do that).
bool parse_blocks(rts::Ref text, rts::Ref& since, rts::Ref& doc, int64_t& stop);

/// One rule at the start of an evaluated text: true with its value and the number of characters
/// it read.  The list rules take the list's indentation; `since` is read and updated.
bool run_rule(Rule rule, rts::Ref text, std::u32string_view indent, rts::Ref& since,
              rts::Ref& value, int64_t& used);

/// The body of a code block re-indented: one leading space off every line when the last line
/// starts with a space and every line is empty or starts with one; otherwise the body itself.
std::u32string drop_spaces(std::u32string_view body);

/// The stages of a grid table over its lines (the first is its top border).  The header
/// separator: the index of the first line made of '+' and '=' only, its '=' turned into '-'; -1
/// when there is none.
int64_t table_separator(std::vector<std::u32string>& lines);
/// A cell's frame: top row, left column, bottom row, right column.
struct CellFrame {
  int64_t y, x, y2, x2;
};
/// The frames found by walking corners from (0, 0), for the width w (Note [Walking a grid table]).
std::vector<CellFrame> table_frames(int64_t w, const std::vector<std::u32string>& lines);
/// The Table of the frames: rows by tab stops, spans, contents parsed from the cells' text, the
/// rows above the separator (when it is a tab stop) the header rows.
rts::Ref table_rows(const std::vector<std::u32string>& lines, int64_t separator,
                    const std::vector<CellFrame>& frames);

}  // namespace Documentation::Scrib::Internal::Blocks
