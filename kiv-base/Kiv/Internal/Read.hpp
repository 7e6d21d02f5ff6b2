// Module Kiv.Internal.Read: the record of Read.
#pragma once

#include "Kiv/Internal/Read.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Read {

/*
 *   C:Read  [readsPrec][readList]   each gives the list of (reading, rest of the text) pairs
 */
inline rts::Ref readsPrec(rts::Ref r) { return select(r, 0); }
inline rts::Ref readList(rts::Ref r) { return select(r, 1); }

}  // namespace Kiv::Internal::Read
