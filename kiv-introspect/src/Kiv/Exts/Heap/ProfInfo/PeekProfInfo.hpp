// Module Kiv.Exts.Heap.ProfInfo.PeekProfInfo: the profiling readers callers get by default, those
// of a program without cost centres.  The readers of the cost-centre graph are in
// Kiv.Exts.Heap.ProfInfo.PeekProfInfo_ProfilingEnabled.
#pragma once

#include "Kiv/Exts/Heap/ProfInfo/PeekProfInfo_ProfilingDisabled.hpp"

namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo {

using PeekProfInfo_ProfilingDisabled::peekStgTSOProfInfo;
using PeekProfInfo_ProfilingDisabled::peekStgTSOProfInfo_closure;
using PeekProfInfo_ProfilingDisabled::peekTopCCS;
using PeekProfInfo_ProfilingDisabled::peekTopCCS_closure;

}  // namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo
