// The run-time layer in one include.
#pragma once

#include "rts/argerror.hpp"
#include "rts/array.hpp"
#include "rts/context.hpp"
#include "rts/data.hpp"
#include "rts/eval.hpp"
#include "rts/exception.hpp"
#include "rts/fun.hpp"
#include "rts/gc.hpp"
#include "rts/layout.hpp"
#include "rts/mutvar.hpp"
#include "rts/object.hpp"
#include "rts/prim.hpp"
#include "rts/spark.hpp"
#include "rts/stable.hpp"
#include "rts/thread.hpp"
#include "rts/unpack.hpp"
