// Module Kiv.Internal.Equality: the witnesses :~: (Refl) and :~~: (HRefl) that two types are
// equal; a witness stores nothing.
#pragma once

#include "Kiv/Internal/Equality.data.hpp"
