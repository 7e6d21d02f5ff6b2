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
/// Eq and Ord StgTSOProfInfo: those of Maybe CostCentreStack on the field.
extern const rts::Ref Eq_StgTSOProfInfo, Ord_StgTSOProfInfo;
/// Generic StgTSOProfInfo: from wraps the field in the levels of a one-field record
/// (M1 (M1 (M1 (K1 field)))) without evaluating it, to takes it out again; its metadata marks a
/// newtype.
extern const rts::Ref Generic_StgTSOProfInfo, Generic_StgTSOProfInfo_meta;

/// StgTSOProfInfo: the constructor, which is the identity: `StgTSOProfInfo(Nothing)` is Nothing.
rts::Ref StgTSOProfInfo(rts::Ref cccs);
/// cccs: the selector, the identity too: it gives its argument unchanged and unevaluated.
rts::Ref cccs(rts::Ref info);
extern const rts::Ref StgTSOProfInfo_closure, cccs_closure;

}  // namespace Kiv::Exts::Heap::ProfInfo::Types
