// Module Kiv.Exts.Heap.ProfInfo.PeekProfInfo_ProfilingDisabled: the profiling readers of a program
// without cost centres, which read nothing.
#pragma once

#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingDisabled {

/// peekStgTSOProfInfo decode tso: Nothing, without evaluating either argument or calling decode.
rts::Ref peekStgTSOProfInfo(rts::Ref decode, rts::Ref tso, rts::World);
/// peekTopCCS ptr: Nothing, without evaluating ptr.
rts::Ref peekTopCCS(rts::Ref ptr, rts::World);
extern const rts::Ref peekStgTSOProfInfo_closure, peekTopCCS_closure;

}  // namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingDisabled
