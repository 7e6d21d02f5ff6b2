// The C++ toolkit in one include: build values, read them back, force, apply, catch.
#pragma once

#include "kiv/eval.hpp"
#include "kiv/values.hpp"
