// Module System.Console.Terminfo.Edit: clearing the screen or parts of it.
#pragma once

#include "System/Console/Terminfo/Base.hpp"
#include "rts/rts.hpp"

// Commands taking the number of lines they affect, as tiGetOutput gives them (padding honoured).
#define KIV_TERMINFO_EDIT_COMMANDS(X) \
  X(clearScreen, "clear")             \
  X(clearEOS, "ed")
// Strings at any output type (a TermStr record first).
#define KIV_TERMINFO_EDIT_OUTPUTS(X) \
  X(clearEOL, "el")                  \
  X(clearBOL, "el1")

namespace System::Console::Terminfo::Edit {

/// clearScreen, clearEOS: Just the function from the lines affected to the command.
KIV_TERMINFO_EDIT_COMMANDS(KIV_TERMINFO_DECLARE_CONSTANT)
/// clearEOL, clearBOL: the string at the TermStr record's type (at String, Nothing when padded).
KIV_TERMINFO_EDIT_OUTPUTS(KIV_TERMINFO_DECLARE_GENERIC)

}  // namespace System::Console::Terminfo::Edit
