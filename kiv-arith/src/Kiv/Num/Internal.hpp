// Helpers shared by the modules of kiv-arith: reading boxed machine values.
#pragma once

#include <cstdint>

#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num {

using ::Kiv::Types::unbox_int;
using ::Kiv::Types::unbox_word;

}  // namespace Kiv::Num
