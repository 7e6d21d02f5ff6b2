// Module Kiv.Exts.Heap.Closures: boxes and their operations, and a thread's status codes turned
// into their constructors.
#include "Kiv/Exts/Heap/Closures.hpp"

#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "cbits/HeapPrim.h"

namespace Kiv::Exts::Heap::Closures {

using rts::Ref;
namespace Derived = Kiv::Internal::Derived;
namespace Show = Kiv::Internal::Show;

Ref asBox(Ref x) { return Box(x); }
constinit const Ref asBox_closure = RTS_FUN(asBox);

Ref allClosures(Ref c) {
  // The description is evaluated first so that its constructor number can be read.
  c = rts::eval(c);
  // Only the outer constructor is tested. Every other description goes through its Foldable list,
  // which yields the fields of the parameter type in visiting order.
  if (rts::con_number(c) == TSOClosure_con) return Types::Nil;
  return rts::apply(Kiv::Internal::Foldable::toList(Foldable_GenClosure), c);
}
constinit const Ref allClosures_closure = RTS_FUN(allClosures);

namespace {
// The reference inside an evaluated box.
Ref content(Ref box) { return Box_field<0>(rts::eval(box)); }
}  // namespace

// content evaluates only the box, so a thunk inside is measured as the thunk object itself. The
// word count comes back boxed as an Int.
Ref closureSize(Ref box) { return Types::I_h(rts::prim::closureSize_h(content(box))); }
constinit const Ref closureSize_closure = RTS_FUN(closureSize);

// The World argument only makes this an action. Both boxes are evaluated before their contents are
// compared.
Ref areBoxesEqual(Ref a, Ref b, rts::World) {
  Ref x = content(a), y = content(b);
  // The tag bits are ignored, so two references to one object that carry different tags give True.
  return Kiv::Types::box_bool(reallyUnsafePtrEqualityUpToTag(x, y) != 0);
}
constinit const Ref areBoxesEqual_closure = RTS_FUN(areBoxesEqual);

uint64_t aToWord_h(Ref x) { return kiv_aToWord(x.bits); }
int64_t reallyUnsafePtrEqualityUpToTag(Ref a, Ref b) {
  return ::reallyUnsafePtrEqualityUpToTag(a.bits, b.bits);
}

namespace {

// "0x", the address in hexadecimal, and "/tag" for a tagged reference, then s.
Ref box_text(Ref box, Ref s) {
  // The low bits under kTagMask are the tag, and the address is the word with them cleared. For
  // example, masked bits of 2 over 0x7f12a3c8 give tag 2 and address 0x7f12a3c8.
  uint64_t w = aToWord_h(content(box));
  uint64_t tag = w & rts::kTagMask, address = w - tag;
  // The text is built back to front, so "/tag" goes in front of s first and the digits go in front
  // of it later.
  if (tag > 0) s = Types::op_colon(Show::char_box('/'), Show::show_word_append(tag, s));
  // Sixteen hexadecimal digits hold any 64-bit address.
  char digits[16];
  int n = 0;
  // A do-while loop still yields one digit, "0", for address 0.
  do {
    // Digits are collected least significant first.
    digits[n++] = "0123456789abcdef"[address & 15];
    address >>= 4;
  } while (address != 0);
  // Each digit is put in front of the text, so the last one collected ends up first. For address
  // 0x1a, 'a' goes in, then '1', giving "1a".
  for (int k = 0; k < n; k++) s = Types::op_colon(Show::char_box(uint8_t(digits[k])), s);
  return Derived::text("0x", s);
}
// The precedence argument is never evaluated.
Ref box_shows_prec(Ref, Ref box, Ref s) { return box_text(box, s); }
Ref box_show(Ref box) { return box_text(box, Types::Nil); }
// showList__ brackets the list and separates the items, using box_text for each box.
Ref box_show_list(Ref boxes, Ref s) { return Show::showList__(RTS_FUN(box_text), boxes, s); }

}  // namespace

// The three functions go in the order of Show's methods: showsPrec, show, showList.
KIV_STATIC_RECORD(Show_Box, Show::C_Show, 3, KIV_F(box_shows_prec), KIV_F(box_show),
                  KIV_F(box_show_list));

// ---- Thread codes -------------------------------------------------------------------------------

namespace detail {

// Code 0 and anything above 4 keep their number, as a Word16, in WhatNextUnknownValue.
Ref what_next(uint16_t code) {
  switch (code) {
    case 1:
      return ThreadRunKiv;
    case 2:
      return ThreadInterpret;
    case 3:
      return ThreadKilled;
    case 4:
      return ThreadComplete;
    default:
      return WhatNextUnknownValue(Kiv::Internal::Types::W16_h(code));
  }
}

Ref why_blocked(uint16_t code) {
  // The codes are not in constructor order: BlockedOnMVarRead, the third constructor, is code 14.
  switch (code) {
    case 0:
      return NotBlocked;
    case 1:
      return BlockedOnMVar;
    case 2:
      return BlockedOnBlackHole;
    case 3:
      return BlockedOnRead;
    case 4:
      return BlockedOnWrite;
    case 5:
      return BlockedOnDelay;
    case 6:
      return BlockedOnSTM;
    case 7:
      return BlockedOnDoProc;
    case 10:
      return BlockedOnCCall;
    case 11:
      return BlockedOnCCall_Interruptible;
    case 12:
      return BlockedOnMsgThrowTo;
    case 13:
      return ThreadMigrating;
    case 14:
      return BlockedOnMVarRead;
    default:
      return WhyBlockedUnknownValue(Kiv::Internal::Types::W16_h(code));
  }
}

// Each call yields the lowest known flag that is set and defers the rest to a thunk over the word
// with that bit cleared. The XOR clears it because the bit is known to be set. For example, 0x86
// gives TsoLocked, then TsoBlockx, then TsoSqueezed, then Nil.
Ref tso_flags(uint32_t word) {
  struct Flag {
    uint32_t mask;
    const Ref* value;
  };
  static const Flag flags[] = {{0x2, &TsoLocked},        {0x4, &TsoBlockx},
                               {0x8, &TsoInterruptible}, {0x10, &TsoStoppedOnBreakpoint},
                               {0x40, &TsoMarked},       {0x80, &TsoSqueezed},
                               {0x100, &TsoAllocLimit}};
  for (const Flag& f : flags)
    if (word & f.mask) return Types::op_colon(*f.value, rts::thunk<tso_flags>(word ^ f.mask));
  // The list ends with Nil only once every bit has been consumed by a known flag.
  if (word == 0) return Types::Nil;
  // Leftover bits that no flag names end the list in one value. For example, 0x201 gives
  // [TsoFlagsUnknownValue 0x201], while 0x203 gives TsoLocked and then TsoFlagsUnknownValue 0x201.
  return Types::op_colon(TsoFlagsUnknownValue(Kiv::Internal::Types::W32_h(word)), Types::Nil);
}

}  // namespace detail

}  // namespace Kiv::Exts::Heap::Closures
