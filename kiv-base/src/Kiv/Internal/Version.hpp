// Module Kiv.Internal.Version: a version, the numbers of its branch and its tags.
#pragma once

#include "Kiv/Internal/Version.data.hpp"
