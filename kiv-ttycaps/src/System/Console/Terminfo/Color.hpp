// Module System.Console.Terminfo.Color: the number of colours, setting the foreground and
// background colour, and restoring the default pair.
#pragma once

#include "System/Console/Terminfo/Base.hpp"
#include "System/Console/Terminfo/Color.data.hpp"
#include "rts/rts.hpp"

// The numbers of the named colours: colorIntA for "setaf"/"setab", colorInt for "setf"/"setb".
#define KIV_TERMINFO_COLOR_NUMBERS(X) \
  X(Black, 0, 0)                      \
  X(Red, 1, 4)                        \
  X(Green, 2, 2)                      \
  X(Yellow, 3, 6)                     \
  X(Blue, 4, 1)                       \
  X(Magenta, 5, 5)                    \
  X(Cyan, 6, 3)                       \
  X(White, 7, 7)
// The setters: the standard string and numbering, else the older one.
#define KIV_TERMINFO_COLOR_SETTERS(X)    \
  X(setForegroundColor, "setaf", "setf") \
  X(setBackgroundColor, "setab", "setb")
// A body in a colour: the setter, the body, then "op".
#define KIV_TERMINFO_COLOR_WRAPPERS(X)       \
  X(withForegroundColor, setForegroundColor) \
  X(withBackgroundColor, setBackgroundColor)
#define KIV_TERMINFO_COLOR_OUTPUTS(X) X(restoreDefaultColors, "op")
#define KIV_TERMINFO_COLOR_COUNT(X) X(termColors, "colors")

namespace System::Console::Terminfo::Color {

/// termColors: the number of colours, Nothing when missing.
KIV_TERMINFO_COLOR_COUNT(KIV_TERMINFO_DECLARE_CONSTANT)
/// restoreDefaultColors: "op" at the TermStr record's type.
KIV_TERMINFO_COLOR_OUTPUTS(KIV_TERMINFO_DECLARE_GENERIC)
/// setForegroundColor, setBackgroundColor: Just the function from a Color to its command, the
/// colour number (computed when the output is made) the first parameter.
KIV_TERMINFO_COLOR_SETTERS(KIV_TERMINFO_DECLARE_GENERIC)
/// withForegroundColor, withBackgroundColor: Just the function of a Color and a body; Nothing
/// when the setter or "op" is.
KIV_TERMINFO_COLOR_WRAPPERS(KIV_TERMINFO_DECLARE_GENERIC)

/// The two numberings; ColorNumber n is n under both.
rts::Ref colorIntA(rts::Ref c);
rts::Ref colorInt(rts::Ref c);
extern const rts::Ref colorIntA_closure, colorInt_closure;

}  // namespace System::Console::Terminfo::Color
