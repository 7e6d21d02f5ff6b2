// Module Kiv.Internal.Functor: the sum and the product of two functors (InL, InR, Pair), and the
// functor wrappers Identity, Const, Compose and ZipList, which are represented by what they wrap.
#pragma once

#include "Kiv/Internal/Functor.data.hpp"
