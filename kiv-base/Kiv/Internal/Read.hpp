// Module Kiv.Internal.Read: the record of Read.
#pragma once

#include "Kiv/Internal/Read.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Read {

/*
 *   C:Read  [readsPrec][readList][readPrec][readListPrec]
 *
 * readsPrec and readList give the list of (reading, rest of the text) pairs; readPrec and
 * readListPrec are parsers that also receive the precedence.
 */
inline rts::Ref readsPrec(rts::Ref r) { return select(r, 0); }
inline rts::Ref readList(rts::Ref r) { return select(r, 1); }
inline rts::Ref readPrec(rts::Ref r) { return select(r, 2); }
inline rts::Ref readListPrec(rts::Ref r) { return select(r, 3); }

}  // namespace Kiv::Internal::Read
