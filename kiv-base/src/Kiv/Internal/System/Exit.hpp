// Module Kiv.Internal.System.Exit: ExitCode, ExitSuccess or ExitFailure with its code (an Int).
#pragma once

#include "Kiv/Internal/System/Exit.data.hpp"
