// Module Kiv.Internal.ByteArray: the boxes ByteArray and MutableByteArray of byte arrays.
#pragma once

#include "Kiv/Internal/ByteArray.data.hpp"
