// Module Kiv.Internal.Proxy: Proxy, a value that carries nothing but its type.
#pragma once

#include "Kiv/Internal/Proxy.data.hpp"
