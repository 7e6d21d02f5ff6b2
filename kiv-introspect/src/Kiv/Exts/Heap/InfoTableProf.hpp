// Module Kiv.Exts.Heap.InfoTableProf: the standard record of an info table in the profiling layout,
// whose two profiling words come first, so that every field lies 16 bytes further.
#pragma once

#include "Kiv/Exts/Heap/InfoTable.hpp"

namespace Kiv::Exts::Heap::InfoTableProf {

/// peekItbl and pokeItbl as in Kiv.Exts.Heap.InfoTable, with the fields at 16, 20, 24 and 28 and
/// the code from 32.
rts::Ref peekItbl(rts::Ref ptr, rts::World);
rts::Ref pokeItbl(rts::Ref ptr, rts::Ref itbl, rts::World);
extern const rts::Ref peekItbl_closure, pokeItbl_closure;

}  // namespace Kiv::Exts::Heap::InfoTableProf
