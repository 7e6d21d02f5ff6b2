// Helpers shared by the modules of kiv-arith: reading boxed machine values.
#pragma once

#include <cstdint>

#include "rts/rts.hpp"

namespace Kiv::Num {

// The raw word of a W# or I# box, evaluating it first.
inline uint64_t unbox_word(rts::Ref box) { return rts::raw_field(rts::eval(box).obj(), 0); }
inline int64_t unbox_int(rts::Ref box) { return int64_t(unbox_word(box)); }

}  // namespace Kiv::Num
