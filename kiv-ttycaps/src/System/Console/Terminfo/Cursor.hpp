// Module System.Console.Terminfo.Cursor: the screen's size and margins, and moving the cursor.
#pragma once

#include "System/Console/Terminfo/Base.hpp"
#include "System/Console/Terminfo/Cursor.data.hpp"
#include "rts/rts.hpp"

#define KIV_TERMINFO_CURSOR_NUMBERS(X) \
  X(termLines, "lines")                \
  X(termColumns, "cols")
#define KIV_TERMINFO_CURSOR_FLAGS(X) \
  X(autoRightMargin, "am")           \
  X(autoLeftMargin, "bw")            \
  X(wraparoundGlitch, "xenl")
// One step, at any output type (a TermStr record first).
#define KIV_TERMINFO_CURSOR_STEPS(X) \
  X(carriageReturn, "cr")            \
  X(scrollForward, "ind")            \
  X(scrollReverse, "ri")             \
  X(cursorDown1, "cud1")             \
  X(cursorUp1, "cuu1")               \
  X(cursorLeft1, "cub1")             \
  X(cursorRight1, "cuf1")            \
  X(cursorHome, "home")              \
  X(cursorToLL, "ll")
// A function of one Int (lines, columns, the column, the row) to the output type.
#define KIV_TERMINFO_CURSOR_COUNTED(X) \
  X(cursorDown, "cud")                 \
  X(cursorUp, "cuu")                   \
  X(cursorLeft, "cub")                 \
  X(cursorRight, "cuf")                \
  X(columnAddress, "hpa")              \
  X(rowAddress, "vpa")
// The combined moves: a one-step and a counted capability (down_one is cursorDown1 refused when
// padded or a bare newline).
#define KIV_TERMINFO_CURSOR_MOVES(X)   \
  X(moveDown, down_one, cursorDown)    \
  X(moveUp, cursorUp1, cursorUp)       \
  X(moveLeft, cursorLeft1, cursorLeft) \
  X(moveRight, cursorRight1, cursorRight)

namespace System::Console::Terminfo::Cursor {

/// The numbers and flags: Capabilities of Int (Nothing when missing) and of Bool (never Nothing).
KIV_TERMINFO_CURSOR_NUMBERS(KIV_TERMINFO_DECLARE_CONSTANT)
KIV_TERMINFO_CURSOR_FLAGS(KIV_TERMINFO_DECLARE_CONSTANT)
KIV_TERMINFO_CURSOR_STEPS(KIV_TERMINFO_DECLARE_GENERIC)
KIV_TERMINFO_CURSOR_COUNTED(KIV_TERMINFO_DECLARE_GENERIC)

/// The moves by a count n: nothing for 0, the one-step string for 1, the counted string for any
/// other n; the counted string for every n when there is no one-step string, n one-step strings
/// (none for n <= 0) when there is no counted one.  moveDown passes over a one-step string that
/// is padded or expands to a newline.
KIV_TERMINFO_CURSOR_MOVES(KIV_TERMINFO_DECLARE_GENERIC)

/// newline: "nel", else "cr" followed by "ind" or else by "cud1"; Nothing without "nel" and "cr".
rts::Ref newline(rts::Ref term_str, rts::Ref t, rts::World);
/// cursorAddress: Just the function from a Point to "cup" expanded with the row, then the column.
rts::Ref cursorAddress(rts::Ref term_str, rts::Ref t, rts::World);
extern const rts::Ref newline_closure, cursorAddress_closure;

/// Point's selectors.
rts::Ref row(rts::Ref p);
rts::Ref col(rts::Ref p);
extern const rts::Ref row_closure, col_closure;

}  // namespace System::Console::Terminfo::Cursor
