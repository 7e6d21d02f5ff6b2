// kiv-scrib, internal: the inline rules run natively over code points (Note [Two engines] in
// Parser.hpp).  No parser values, states or errors: a rule either matches at a position, giving
// its document and where it ends, or leaves nothing behind.
#pragma once

#include <cstdint>
#include <string_view>

#include "rts/rts.hpp"

namespace Documentation::Scrib::Internal::Inline {

/// The end markers the rules scan for, each with its scan cache in a Run.
enum Marker : unsigned { kBracket, kParen, kAngle, kPicture, kBold, kMathInline, kMathDisplay };
inline constexpr unsigned kMarkers = 7;

/// What one scan for an end marker found: the scan started at `lo`, stopped at `stop` (after a
/// complete marker, or at the end of the text).
struct ScanCache {
  int64_t lo = -1, stop = -1;
};

/*
 * One run of the paragraph parser over a text: the text (which keeps the array alive), the
 * run's characters within it, and a cache per end marker.  A nested run (a bold's content, a
 * link's label) is a run over a part of the same array, with caches of its own.  A Run lives on
 * the native stack.
 */
struct Run {
  rts::Ref text;
  int64_t base;  // where the run's characters start within `text`
  const char32_t* p;
  int64_t n;
  ScanCache caches[kMarkers];

  explicit Run(rts::Ref text);
  Run(const Run& outer, int64_t from, int64_t to);
};

/// The document of a whole run: the rules repeated from its start to its end, joined.
rts::Ref paragraph(Run& r);
/// parseParagraph of an evaluated text.
rts::Ref parse_paragraph(rts::Ref text);

/// The inline rules in the order the paragraph tries them, numbered from 1 (the parser values of
/// Documentation.Scrib.Parser of the same names).
enum class Rule {
  kMonospace = 1,
  kAnchor,
  kIdentifier,
  kModuleName,
  kPicture,
  kMathDisplay,
  kMathInline,
  kMarkdownImage,
  kMarkdownLink,
  kHyperlink,
  kBold,
  kEmphasis,
  kEncodedChar,
  kString,
  kSkipSpecialChar,
};

/// One rule at position `at` of the run, for the block engine and the tests that compare the
/// engines: true with the document and the end when it matches.
bool run_rule(Run& r, Rule rule, int64_t at, int64_t& end, rts::Ref& doc);

/// Where a scan for marker m from `from` stops (cached; Note [Scans for an end marker]).
int64_t until_stop(Run& r, Marker m, int64_t from);

}  // namespace Documentation::Scrib::Internal::Inline
