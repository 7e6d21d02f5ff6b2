// Module Kiv.Internal.Typeable: run-time representations of types (TrTyCon, TrApp, SomeTypeRep),
// their fingerprints, and the complete evaluation of representations and of the type-constructor
// and module records of Kiv.Types.
#pragma once

#include "Kiv/Internal/Typeable.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Typeable {

/// Each evaluates its argument completely and returns ().
///   rnfTypeRep:     the fingerprint, the type constructor and its kind arguments in order, or the
///                   function, then the argument
///   rnfSomeTypeRep: the representation inside
///   rnfTyCon:       the module, the name, then the kind
///   rnfModule:      the package name, then the module name
rts::Ref rnfTypeRep(rts::Ref rep);
rts::Ref rnfSomeTypeRep(rts::Ref rep);
rts::Ref rnfTyCon(rts::Ref tycon);
rts::Ref rnfModule(rts::Ref module);
extern const rts::Ref rnfTypeRep_closure, rnfSomeTypeRep_closure, rnfTyCon_closure,
    rnfModule_closure;

}  // namespace Kiv::Internal::Typeable
