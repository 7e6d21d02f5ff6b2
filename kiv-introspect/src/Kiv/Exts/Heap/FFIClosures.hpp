// Module Kiv.Exts.Heap.FFIClosures: the readers of thread and stack fields in the layout of the
// run-time layer this build has, the plain one (KIV_PROFILING selects the profiling one).
#pragma once

#include "Kiv/Exts/Heap/FFIClosures_ProfilingDisabled.hpp"
#include "Kiv/Exts/Heap/FFIClosures_ProfilingEnabled.hpp"

namespace Kiv::Exts::Heap::FFIClosures {

#ifdef KIV_PROFILING
using namespace FFIClosures_ProfilingEnabled;
#else
using namespace FFIClosures_ProfilingDisabled;
#endif

}  // namespace Kiv::Exts::Heap::FFIClosures
