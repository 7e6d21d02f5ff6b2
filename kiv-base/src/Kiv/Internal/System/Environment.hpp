// Module Kiv.Internal.System.Environment: reading environment variables.
#pragma once

#include "rts/rts.hpp"

namespace Kiv::Internal::System::Environment {

/*
 * Names and values go through the file-system encoding, so a value that is not UTF-8 comes back
 * with its bad bytes as U+DC80..U+DCFF and encodes back to the same bytes.
 *
 * getEnv raises an IOException of kind NoSuchThing at location "getEnv" naming the variable when
 * it is unset; lookupEnv gives Nothing instead.
 */
rts::Ref getEnv(rts::Ref name, rts::World);
rts::Ref lookupEnv(rts::Ref name, rts::World);
extern const rts::Ref getEnv_closure, lookupEnv_closure;

}  // namespace Kiv::Internal::System::Environment
