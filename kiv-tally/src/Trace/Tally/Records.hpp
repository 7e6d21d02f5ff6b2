// The records named by the `instance` lines of kiv-tally's tables, declared for the sources the
// generator writes from them (forced into those sources by CMakeLists.txt).
#pragma once

#include "Kiv/Internal/Time.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Trace/Tally/Util.hpp"
