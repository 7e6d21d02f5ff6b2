// Module Kiv.Exts.Heap.ProfInfo.Types: the profiling records (CostCentre, CostCentreStack,
// IndexTable) and StgTSOProfInfo, the profiling part of a thread object.
#pragma once

#include "Kiv/Exts/Heap/ProfInfo/Types.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::ProfInfo::Types {

/*
 * The three records have no strict field; their instances and selectors are generated from the
 * table.  StgTSOProfInfo is a newtype of Maybe CostCentreStack: a value of it is that Maybe value
 * itself, so it has no constructor object (its type and constructor have metadata only).
 */

/// Show StgTSOProfInfo: "StgTSOProfInfo {cccs = " and the Maybe's text at precedence 0, then "}";
/// in parentheses at precedence 11 and above.
extern const rts::Ref Show_StgTSOProfInfo;

}  // namespace Kiv::Exts::Heap::ProfInfo::Types
