// Module Kiv.Exts.Heap.Closures: what the heap inspector reports (GenClosure, the stack types, the
// enumerations of a thread's state, PrimType) and Box, a reference to any heap object.
#pragma once

#include <cstdint>

#include "Kiv/Exts/Heap/Closures.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::Closures {

/*
 * The types are the table's (Closures.data): constructors numbered from 1 in declared order, every
 * field of GenClosure strict but ptipe, the machine numbers stored unboxed.  Generated from it:
 * the constructor functions, the 62 selectors of GenClosure, the 16 of GenStackFrame and the 3 of
 * GenStgStackClosure (a selector given a constructor without its field raises the record-selector
 * failure naming the field), Show and Generic of GenClosure over the parameter's Show record
 * (Show_GenClosure(show_b)), its Functor, Foldable and Traversable over the parameter, and Eq, Ord,
 * Show and Generic of PrimType, WhatNext, WhyBlocked and TsoFlags.
 */

/// asBox: the Box of any value, which is not evaluated (a thunk is boxed as the thunk itself).
rts::Ref asBox(rts::Ref x);
extern const rts::Ref asBox_closure;

/// allClosures: the references a description holds, in its visiting order, but none of a
/// TSOClosure (whose references are its fields link .. thread_label).
rts::Ref allClosures(rts::Ref closure);
extern const rts::Ref allClosures_closure;

/// closureSize: evaluates the box (not its content) and gives the size in words of the object it
/// refers to (closureSize#), as an Int.
rts::Ref closureSize(rts::Ref box);
extern const rts::Ref closureSize_closure;

/// areBoxesEqual: the action that evaluates both boxes and tells whether they refer to the same
/// object, tags aside.
rts::Ref areBoxesEqual(rts::Ref a, rts::Ref b, rts::World);
extern const rts::Ref areBoxesEqual_closure;

/// Show Box: "0x", the object's address in lower-case hexadecimal without leading zeros, and "/"
/// with the pointer tag when it is not 0 ("0x7f12a3c8/2"); the precedence is ignored.
extern const rts::Ref Show_Box;

/// aToWord#: a reference's bits as a word (cbits/HeapPrim.h).
uint64_t aToWord_h(rts::Ref x);
/// reallyUnsafePtrEqualityUpToTag: 1 when a and b address the same object, tags aside, else 0.
int64_t reallyUnsafePtrEqualityUpToTag(rts::Ref a, rts::Ref b);

namespace detail {
// The decoders of a thread object's codes, for the decoding of thread objects: what-next (1..4,
// else WhatNextUnknownValue of the code), why-blocked (its own numbering, not the constructors'),
// and the flag word (the known flags in ascending bit order, the rest of the bits last in one
// TsoFlagsUnknownValue; the list is made as it is demanded).
rts::Ref what_next(uint16_t code);
rts::Ref why_blocked(uint16_t code);
rts::Ref tso_flags(uint32_t word);
}  // namespace detail

}  // namespace Kiv::Exts::Heap::Closures
