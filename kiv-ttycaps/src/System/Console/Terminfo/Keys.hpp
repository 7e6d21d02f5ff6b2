// Module System.Console.Terminfo.Keys: the keypad's transmit mode and the bytes the keys send.
#pragma once

#include "System/Console/Terminfo/Base.hpp"
#include "rts/rts.hpp"

// Strings at any output type (a TermStr record first).
#define KIV_TERMINFO_KEYPAD(X) \
  X(keypadOn, "smkx")          \
  X(keypadOff, "rmkx")
// What a key sends, as a String (expanded with no parameters; Nothing when padded).
#define KIV_TERMINFO_KEYS(X) \
  X(keyUp, "kcuu1")          \
  X(keyDown, "kcud1")        \
  X(keyLeft, "kcub1")        \
  X(keyRight, "kcuf1")       \
  X(keyHome, "khome")        \
  X(keyEnd, "kend")          \
  X(keyPageUp, "kpp")        \
  X(keyPageDown, "knp")      \
  X(keyEnter, "kent")        \
  X(keyDeleteChar, "kdch1")  \
  X(keyBackspace, "kbs")

namespace System::Console::Terminfo::Keys {

KIV_TERMINFO_KEYPAD(KIV_TERMINFO_DECLARE_GENERIC)
KIV_TERMINFO_KEYS(KIV_TERMINFO_DECLARE_CONSTANT)

/// functionKey n: what function key n sends, the capability "kf" followed by n in decimal
/// ("kf12"; a negative n names no capability).
rts::Ref functionKey(rts::Ref n, rts::Ref t, rts::World);
extern const rts::Ref functionKey_closure;

}  // namespace System::Console::Terminfo::Keys
