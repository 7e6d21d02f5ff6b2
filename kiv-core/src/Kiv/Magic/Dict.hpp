// Module Kiv.Magic.Dict: the operation selector of class WithDict.
#pragma once

#include "Kiv/Magic/DictMeta.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Magic::Dict {

/// A WithDict record is its one operation; selecting it evaluates the record and gives it back.
inline rts::Ref withDict(rts::Ref record) { return rts::eval(record); }

extern const rts::Ref withDict_closure;

}  // namespace Kiv::Magic::Dict
