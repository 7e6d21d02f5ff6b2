// Module Kiv.Exts.Heap.FFIClosures_ProfilingEnabled: the scalar fields of a thread object and of a
// stack chunk read in the profiling layout, whose two more header words put every field 16 bytes
// further; the decoders of a thread's codes are the plain module's.
#pragma once

#include "Kiv/Exts/Heap/FFIClosures_ProfilingDisabled.hpp"
#include "Kiv/Exts/Heap/FFIClosures_ProfilingEnabled.data.hpp"

namespace Kiv::Exts::Heap::FFIClosures_ProfilingEnabled {

/// peekTSOFields and peekStackFields as in FFIClosures_ProfilingDisabled, at offsets 16 bytes
/// further (what-next at 48, ..., a stack chunk's size at 24), giving this module's records.
rts::Ref peekTSOFields(rts::Ref unused, rts::Ref ptr, rts::World);
rts::Ref peekStackFields(rts::Ref ptr, rts::World);
extern const rts::Ref peekTSOFields_closure, peekStackFields_closure;

using FFIClosures_ProfilingDisabled::isSet;
using FFIClosures_ProfilingDisabled::isSet_closure;
using FFIClosures_ProfilingDisabled::parseTsoFlags;
using FFIClosures_ProfilingDisabled::parseTsoFlags_closure;
using FFIClosures_ProfilingDisabled::parseWhatNext;
using FFIClosures_ProfilingDisabled::parseWhatNext_closure;
using FFIClosures_ProfilingDisabled::parseWhyBlocked;
using FFIClosures_ProfilingDisabled::parseWhyBlocked_closure;
using FFIClosures_ProfilingDisabled::unset;
using FFIClosures_ProfilingDisabled::unset_closure;

}  // namespace Kiv::Exts::Heap::FFIClosures_ProfilingEnabled
