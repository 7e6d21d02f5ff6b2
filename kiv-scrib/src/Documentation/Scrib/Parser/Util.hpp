// Module Documentation.Scrib.Parser.Util: horizontal white space, text up to an end marker, and
// the texts of links and pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Documentation/Scrib/Parser/Monad.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Parser::Util {

/// White space other than the line feed (tab, vertical tab, form feed, carriage return, space,
/// no-break space and the space separators).
inline bool is_horizontal_space(char32_t c) { return c != U'\n' && Monad::is_white(c); }
rts::Ref horizontalSpace(rts::Ref c);

/// skipHorizontalSpace: skipMany (satisfy horizontalSpace), consumed when it skipped anything.
/// takeHorizontalSpace: takeWhile horizontalSpace, never consumed.
extern const rts::Ref skipHorizontalSpace, takeHorizontalSpace;

/*
 * takeUntil end: the text before the first unescaped occurrence of `end` (a text, never empty);
 * the input moves past the marker; the outcome is empty either way.  The scan takes characters in
 * the state (escaped, the part of the marker still to match), from (false, all of it):
 *
 *   escaped             take c; (false, all)
 *   nothing left        stop before c
 *   c starts the rest   take c; (false, the rest after c)
 *   otherwise           take c; (c == '\\', all)
 *
 * and stops at the end of the input.  The text taken must end with the marker (a plain comparison,
 * so at the end of the input escaped characters count too), else an unknown error where the scan
 * stopped; without the marker it must not be empty, else "didn't get any content" there.  A
 * backslash stays in the content.  A marker that starts with a backslash ("\]") is matched before
 * the backslash can escape, and a second backslash after that one escapes what follows: "\\]"
 * does not end a scan for "\]"; "\\\]" neither, "\\\\]" does.
 */
rts::Ref takeUntil(rts::Ref end);
/// The scan alone over code points: where a scan for `end` from the start of `chars` stops.
int64_t take_until_stop(std::u32string_view chars, std::u32string_view end);

/// removeEscapes t: t without its escaping backslashes: a backslash is dropped and the character
/// after it kept as it is (a backslash too); a final backslash is dropped.
rts::Ref removeEscapes(rts::Ref text);
std::u32string remove_escapes(std::u32string_view text);

/// makeLabeled f t: t without white space at both ends and without escapes, split at its first
/// white space: f target Nothing when nothing follows, else f target (Just the rest without its
/// leading white space).  An escaped space splits too; the label may be present and empty.
rts::Ref makeLabeled(rts::Ref f, rts::Ref text);
/// The same over code points: the target and the label, `has_label` telling whether there is one.
struct Labeled {
  std::u32string target, label;
  bool has_label = false;
};
Labeled make_labeled(std::u32string_view text);

extern const rts::Ref horizontalSpace_closure, takeUntil_closure, removeEscapes_closure,
    makeLabeled_closure;

}  // namespace Documentation::Scrib::Parser::Util
