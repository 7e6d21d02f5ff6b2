// Module System.Console.Terminfo.Effects: text attributes (standout, underline, reverse, blink,
// bold, dim, invisible, protected), setting several at once, and the bells.
#pragma once

#include "System/Console/Terminfo/Base.hpp"
#include "System/Console/Terminfo/Effects.data.hpp"
#include "rts/rts.hpp"

// Single strings at any output type (a TermStr record first).
#define KIV_TERMINFO_EFFECTS(X) \
  X(enterStandoutMode, "smso")  \
  X(exitStandoutMode, "rmso")   \
  X(enterUnderlineMode, "smul") \
  X(exitUnderlineMode, "rmul")  \
  X(reverseOn, "rev")           \
  X(blinkOn, "blink")           \
  X(boldOn, "bold")             \
  X(dimOn, "dim")               \
  X(invisibleOn, "invis")       \
  X(protectedOn, "prot")        \
  X(bell, "bel")
// A body between a start and an end (allAttributesOff is never Nothing).
#define KIV_TERMINFO_EFFECT_WRAPPERS(X)                   \
  X(withStandout, enterStandoutMode, exitStandoutMode)    \
  X(withUnderline, enterUnderlineMode, exitUnderlineMode) \
  X(withBold, boldOn, allAttributesOff)
// Attributes' fields in order, each the parameter of "sgr" at its position and the single
// string that sets it when there is no "sgr".
#define KIV_TERMINFO_ATTRIBUTES(X)     \
  X(standoutAttr, enterStandoutMode)   \
  X(underlineAttr, enterUnderlineMode) \
  X(reverseAttr, reverseOn)            \
  X(blinkAttr, blinkOn)                \
  X(dimAttr, dimOn)                    \
  X(boldAttr, boldOn)                  \
  X(invisibleAttr, invisibleOn)        \
  X(protectedAttr, protectedOn)

namespace System::Console::Terminfo::Effects {

KIV_TERMINFO_EFFECTS(KIV_TERMINFO_DECLARE_GENERIC)
/// allAttributesOff: "sgr0", or no output when it is missing or padded at String.
rts::Ref allAttributesOff(rts::Ref term_str, rts::Ref t, rts::World);
extern const rts::Ref allAttributesOff_closure;
/// withStandout, withUnderline, withBold: Just the function from a body to start, body, end.
KIV_TERMINFO_EFFECT_WRAPPERS(KIV_TERMINFO_DECLARE_GENERIC)

/// setAttributes: Just the function from Attributes to their setting: "sgr" with the eight
/// fields as 1 or 0 (and a ninth 0), else the single strings of the fields that are True, in
/// the order standout, underline, reverse, blink, bold, dim, invisible, protected (nothing for a
/// missing string; nothing is turned off).  Never Nothing.
rts::Ref setAttributes(rts::Ref term_str, rts::Ref t, rts::World);
/// withAttributes: Just the function of Attributes and a body to the setting, the body, then
/// allAttributesOff's output.  Never Nothing.
rts::Ref withAttributes(rts::Ref term_str, rts::Ref t, rts::World);
/// visualBell: "flash" as a TermOutput command (padding honoured), Nothing when missing.
rts::Ref visualBell(rts::Ref t, rts::World);
extern const rts::Ref setAttributes_closure, withAttributes_closure, visualBell_closure;

/// Attributes' selectors, and the value with every field False (one shared constant).
#define KIV_TERMINFO_DECLARE_SELECTOR(name, ...) \
  rts::Ref name(rts::Ref a);                     \
  extern const rts::Ref name##_closure;
KIV_TERMINFO_ATTRIBUTES(KIV_TERMINFO_DECLARE_SELECTOR)
#undef KIV_TERMINFO_DECLARE_SELECTOR
extern const rts::Ref defaultAttributes;

}  // namespace System::Console::Terminfo::Effects
