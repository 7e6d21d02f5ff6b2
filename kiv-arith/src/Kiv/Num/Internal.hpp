// Helpers shared by the modules of kiv-arith: reading boxed machine values.
#pragma once

#include <cstdint>

#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num {

// The raw word of a W# or I# box, evaluating it first.
inline uint64_t unbox_word(rts::Ref box) { return rts::raw_field(rts::eval(box).obj(), 0); }
using ::Kiv::Types::unbox_int;

}  // namespace Kiv::Num
