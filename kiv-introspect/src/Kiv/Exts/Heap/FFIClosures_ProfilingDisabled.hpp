// Module Kiv.Exts.Heap.FFIClosures_ProfilingDisabled: the scalar fields of a thread object and of a
// stack chunk read in the plain layout, and the decoders of a thread's codes.
#pragma once

#include "Kiv/Exts/Heap/FFIClosures_ProfilingDisabled.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::FFIClosures_ProfilingDisabled {

/*
 * TSOFields and StackFields are the table's, with their selectors (tso_what_next .. tso_prof,
 * stack_size .. stack_sp); every field is lazy and stack_sp is held unboxed.  The readers read the
 * object at the address given when their action runs, with plain loads, at these byte offsets
 * (those of rts::ThreadObj and rts::Stack):
 *
 *   thread object  what-next u16 32, flags u32 36, why-blocked u16 40, identifier u64 56,
 *                  saved errno u32 64, dirty u32 68, allocation limit s64 120, total stack u32 128
 *   stack chunk    stack_size u32 8, dirty u8 12, marking u8 13, sp 16
 *
 * The caller gives an object (or a copy of its words) that does not change while they are read.
 */

/// peekTSOFields: the action reading a thread object's fields; the first argument is never
/// evaluated.  The three codes are decoded when their fields are demanded, from copies of the raw
/// codes; tso_prof is Nothing.
rts::Ref peekTSOFields(rts::Ref unused, rts::Ref ptr, rts::World);
/// peekStackFields: the action reading a stack chunk's size, dirty and marking bytes and sp.
rts::Ref peekStackFields(rts::Ref ptr, rts::World);

/// parseWhatNext: 1 ThreadRunKiv .. 4 ThreadComplete, any other code WhatNextUnknownValue of it.
rts::Ref parseWhatNext(rts::Ref code);
/// parseWhyBlocked: the run-time layer's codes (0 NotBlocked .. 14 BlockedOnMVarRead; 8, 9 and
/// 15 up WhyBlockedUnknownValue of the code).
rts::Ref parseWhyBlocked(rts::Ref code);
/// parseTsoFlags: the flags of the word in ascending bit order, then the bits no flag names in
/// one TsoFlagsUnknownValue; the rest of the list is made as it is demanded.
rts::Ref parseTsoFlags(rts::Ref word);
/// isSet: whether the two Word32 share a bit.  unset: the word with the mask's bits toggled.
rts::Ref isSet(rts::Ref a, rts::Ref b);
rts::Ref unset(rts::Ref mask, rts::Ref word);
extern const rts::Ref peekTSOFields_closure, peekStackFields_closure, parseWhatNext_closure,
    parseWhyBlocked_closure, parseTsoFlags_closure, isSet_closure, unset_closure;

}  // namespace Kiv::Exts::Heap::FFIClosures_ProfilingDisabled
