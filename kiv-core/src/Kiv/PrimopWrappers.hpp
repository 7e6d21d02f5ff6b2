// Module Kiv.PrimopWrappers: one wrapper per primitive operation, callable directly from C++ and as
// a static function value.
#pragma once

/*
 * The wrappers are generated from the tables Kiv/PrimopWrappers/<family>.primops by
 * tools/primopgen.py, which also writes their documentation (gen/Kiv/PrimopWrappers.md in the build
 * tree).  A wrapper takes its arguments as the operation does: raw values as C++ scalars (narrow
 * integers read only their own bits), references as rts::Ref, the world token as rts::World{};
 * several results come back as one std::tuple.  `x_closure` is the function value of wrapper `x`;
 * its arity counts the world token.
 *
 *   Kiv::PrimopWrappers::quotRemInt_h(-7, 2) == std::tuple<int64_t, int64_t>{-3, -1}
 *   rts::apply<int64_t>(Kiv::PrimopWrappers::op_plus_hash_closure, int64_t(40), int64_t(2)) == 42
 */
#include "Kiv/PrimopWrappers.all.hpp"
