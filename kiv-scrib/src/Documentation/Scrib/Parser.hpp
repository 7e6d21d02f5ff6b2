// Module Documentation.Scrib.Parser: the markup parsers: whole comments into documents
// (parseParas) and their block rules, inline text into documents (parseString, parseParagraph,
// parseText), the inline rules, the line helpers, parse and choice_p, and the rewriting of
// identifiers (overIdentifier, toRegular).
#pragma once

#include "Documentation/Scrib/Parser.data.hpp"
#include "Documentation/Scrib/Parser/Identifier.hpp"
#include "Documentation/Scrib/Parser/Monad.hpp"
#include "Documentation/Scrib/Parser/Util.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Parser {

/*
 * Note [Two engines]
 * ~~~~~~~~~~~~~~~~~~
 * Every rule exists twice.  The rule values below (monospace, bold, markdownLink, ...) are parsers
 * of Parser.Monad built from its combinators exactly as the rules read, so they give the exact
 * outcomes, positions and errors of the parser, and a caller can combine them with its own.  The
 * entry points (parseParagraph, parseText, parseString) run the same rules natively over the
 * code points (Internal/Inline.hpp): no States, outcomes or errors are made, a rule that fails
 * leaves nothing behind, and two things keep the work linear on any input: the scan for an end
 * marker remembers, per marker, where its last scan stopped, which every later scan that joins
 * its path reuses (Note [Scans for an end marker] in Internal/Inline.cpp); and a link's label is
 * parsed only once the whole link has been recognised.  The results are the same (a test
 * compares the two on generated text, rule by rule and paragraph by paragraph).  The rule values
 * parse nested text (a bold's content, a link's label) with the rule values themselves.
 */

// ---- The inline entry points ------------------------------------------------------------------

/// parseParagraph t: the inline rules repeated over the whole text, the documents joined with
/// docConcat.  Never fails: markup that does not complete is plain text.
rts::Ref parseParagraph(rts::Ref text);
/// parseText t: parseParagraph of t without its carriage returns and its leading white space.
rts::Ref parseText(rts::Ref text);
/// parseString s: parseText of the characters of a String (read whole, each kept as it is).
rts::Ref parseString(rts::Ref string);
extern const rts::Ref parseParagraph_closure, parseText_closure, parseString_closure;

/// parse p t: (the final user state, p's value) when p, then eof, succeeds on t from the start of
/// a run; otherwise raises the error call "Scrib.Parser.parse: " followed by the error's text,
/// with the call stack of the site in Documentation.Scrib.Parser.
rts::Ref parse(rts::Ref p, rts::Ref text);
/// choice_p ps: the ordered choice in which every parser but the last backtracks; [] is
/// parserZero, [p] is p.
rts::Ref choice_p(rts::Ref parsers);
extern const rts::Ref parse_closure, choice_p_closure;

/// overIdentifier f d: d with each DocIdentifier (Identifier ns _ name _) replaced by
/// DocIdentifier x when f ns name is Just x, else by a DocString of the identifier as written
/// ("v'pi'"); everything else kept, DocAppends rebuilt as they are.
rts::Ref overIdentifier(rts::Ref resolve, rts::Ref doc);
/// toRegular d: each identifier replaced by its name.
rts::Ref toRegular(rts::Ref doc);
extern const rts::Ref overIdentifier_closure, toRegular_closure;

// ---- The inline rules as parsers (Note [Two engines]) ----------------------------------------

/// The inline special characters, in order: _ / < @ " & ' ` # [ and space.
extern const rts::Ref specialChar;
bool is_special(char32_t c);

/// parseParagraph_dot_p: the rule list repeated, the documents joined (docConcat).
extern const rts::Ref parseParagraph_dot_p;
/// The rules in the order the paragraph tries them, each giving one document.
extern const rts::Ref monospace, anchor, identifier, moduleName, picture, mathDisplay, mathInline,
    markdownImage, markdownLink, hyperlink, bold, emphasis, encodedChar, string_p, skipSpecialChar;
/// Parts of the rules: the module name with its anchor; a link's text (parsed) and target; the two
/// kinds of URL link.
extern const rts::Ref moduleNameString, markdownLinkText, markdownLinkTarget, angleBracketLink,
    autoUrl;
/// takeWhile_ f: the longest run of characters satisfying f, a backslash taking the next
/// character into the run whatever it is (never fails, never consumes).  takeWhile1_ q: q's text
/// when it is not empty.  disallowNewline q: q's text when it holds no line feed.
rts::Ref takeWhile_(rts::Ref predicate);
rts::Ref takeWhile1_(rts::Ref text_parser);
rts::Ref disallowNewline(rts::Ref text_parser);
extern const rts::Ref takeWhile__closure, takeWhile1__closure, disallowNewline_closure;

/// textParagraph: one or more non-blank lines, joined with line feeds, through parseText.
/// textParagraphThatStartsWithMarkdownLink: a markdown link, then (after horizontal space and at
/// most one line feed, which become one space) the rest of its paragraph; docParagraph of both.
/// definitionList_dot_termText: the text of a definition's term (takeWhile_ of characters other
/// than ']' and line feed).
extern const rts::Ref textParagraph, textParagraphThatStartsWithMarkdownLink,
    definitionList_dot_termText;

// ---- Lines (the block parser's helpers) ---------------------------------------------------------

/// endOfLine: a line feed (consumed) or the end of the input.  takeLine: the rest of the line
/// without its line feed (consumed only when it took a line feed).  nonEmptyLine: takeLine when
/// the line holds a character other than white space, else an empty failure at the line's start.
/// takeNonEmptyLine: a non-blank line that ends in a line feed, with the line feed.  takeIndent:
/// the horizontal space before the next non-blank line, passing blank lines.
extern const rts::Ref endOfLine, takeLine, nonEmptyLine, takeNonEmptyLine, takeIndent;
/// nonSpace t: t when it holds a character other than white space, else the failure "empty line".
rts::Ref nonSpace(rts::Ref text);
/// dropFrontOfPara sp: lines after the indentation sp accepts, across single blank lines, each
/// line without the indentation and with its line feed, a "\n" for each blank line taken.
rts::Ref dropFrontOfPara(rts::Ref indentation);
/// moreContent more: a non-blank line, then the parser `more` (the list continuation of the
/// block parser, which gives a pair of lines and the rest); the line in front of its lines.
rts::Ref moreContent(rts::Ref more);
extern const rts::Ref nonSpace_closure, dropFrontOfPara_closure, moreContent_closure;

// ---- Whole comments: the block parser (Note [The block engine] in Internal/Blocks.hpp) ---------

/// parseParas package comment: the MetaDoc of a comment (a String).  Carriage returns are left
/// out and a line feed is put at the end; the since-metadata of the last since-line, its package
/// the argument (Maybe String) when the line named none.  Never fails on any text.
rts::Ref parseParas(rts::Ref package, rts::Ref comment);
/// parseParasState comment: (the final ParserState, the document) of a String taken as it is;
/// raises parse's error when a last line of horizontal space without a line feed ends it.
rts::Ref parseParasState(rts::Ref comment);
/// parseParagraphs s: a parser that reads nothing and gives the document of the String s parsed
/// as a comment of its own; a since-line in s replaces the user state's metadata, and without one
/// the metadata stays as it was.
rts::Ref parseParagraphs(rts::Ref string);
extern const rts::Ref parseParas_closure, parseParasState_closure, parseParagraphs_closure;

/// The block rules as parsers.  They run natively from the state's input: a match is an ok
/// outcome (consumed when it read anything) at the position after it, a miss an empty failure
/// with an unknown error.  since records its metadata in the user state.
/// paragraph: one block (examples, a table, or after the indentation: a since-line, the three
/// lists, bird tracks, a code block, a property, a heading with the block after it, a paragraph
/// that starts with a link, a text paragraph).  emptyLines: blank lines (never fails).
extern const rts::Ref paragraph, examples, table, since, birdtracks, codeblock, property, header,
    emptyLines;
/// The list rules, given the list's indentation (a Text).
rts::Ref unorderedList(rts::Ref indentation);
rts::Ref orderedList(rts::Ref indentation);
rts::Ref definitionList(rts::Ref indentation);
extern const rts::Ref unorderedList_closure, orderedList_closure, definitionList_closure;

/// The list continuation built from the parsers, for callers' own list rules: more indentation
/// item gives (the item's further lines, Left the nested document or Right the further items);
/// innerParagraphs: an empty line, then indentedParagraphs: the lines indented by the indentation
/// and four spaces parsed as a comment of their own; moreListItems: the indentation, white space,
/// then the item parser.  innerList indentation item: the items from the current one (its first
/// line, then more); innerList_p (innerList') pairs each with the number given.
rts::Ref more(rts::Ref indentation, rts::Ref item);
rts::Ref innerParagraphs(rts::Ref indentation);
rts::Ref indentedParagraphs(rts::Ref indentation);
rts::Ref moreListItems(rts::Ref indentation, rts::Ref item);
rts::Ref innerList(rts::Ref indentation, rts::Ref item);
rts::Ref innerList_p(rts::Ref indentation, rts::Ref item, rts::Ref number);
extern const rts::Ref more_closure, innerParagraphs_closure, indentedParagraphs_closure,
    moreListItems_closure, innerList_closure, innerList_p_closure;
/// block_p (codeblock's block'): the body of a code block, up to an '@' that has only white space
/// between it and a line feed inside the body; never fails.
extern const rts::Ref block_p;

/// decimalInt: decimal at Int.  newlineText: the Text "\n".
extern const rts::Ref decimalInt, newlineText;
/// dropNLs t: t without the line feeds at its end.  dropSpaces t: a code block's body with one
/// leading space taken off every line, when its last line starts with a space and every line is
/// empty or starts with one; otherwise t.
rts::Ref dropNLs(rts::Ref text);
rts::Ref dropSpaces(rts::Ref text);
extern const rts::Ref dropNLs_closure, dropSpaces_closure;

/// TC top left bottom right (Parser.data): a grid-table cell's frame; Show_TC writes
/// "TC 0 0 2 8".  tcXS: [left, right]; tcYS: [top, bottom].
/// The stages of the grid-table rule, each giving the Table: tableStepTwo width lines (the
/// separator found, its '=' made '-'), tableStepThree width lines separator (Maybe Int: the
/// frames found by walking corners), tableStepFour lines separator frames (a list of TC: rows,
/// spans and contents; a row of a frame that the lines lack gives no text).
rts::Ref tableStepTwo(rts::Ref width, rts::Ref lines);
rts::Ref tableStepThree(rts::Ref width, rts::Ref lines, rts::Ref separator);
rts::Ref tableStepFour(rts::Ref lines, rts::Ref separator, rts::Ref frames);
extern const rts::Ref tableStepTwo_closure, tableStepThree_closure, tableStepFour_closure;
rts::Ref tcXS(rts::Ref tc);
rts::Ref tcYS(rts::Ref tc);
extern const rts::Ref tcXS_closure, tcYS_closure;

}  // namespace Documentation::Scrib::Parser
