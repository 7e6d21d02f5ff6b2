// Module Kiv.Classes, the constraint tuples: CUnit, CSolo and CTuple2 .. CTuple64, their instances
// and superclass selectors (generated from CTuples.data), with the metadata of the module's
// classes.
#pragma once

#include "Kiv/CTuples.data.hpp"
#include "Kiv/ClassesMeta.data.hpp"
#include "Kiv/Types.hpp"

// For each arity N the table gives, in namespace Kiv::Classes:
//   CTupleN(c1, .., cN), CTupleN_closure       the record constructor: a fresh record, fields lazy
//   CTupleN_instance(c1, .., cN), .._closure   the instance `CTupleN c1 .. cN`: the same operation
//   S_p<k>CTupleN(r), .._closure               the superclass selector of index k (from 0):
//   evaluates
//                                              r, then its field k, and returns that
// and for arity 0 the shared constructor object `CUnit`, the instance's own static record
// `CUnit_instance`, and `CUnit_closure_tbl`.
//   rts::Ref r = Kiv::Classes::CTuple2(eq, ord);
//   Kiv::Classes::S_p1CTuple2(r)   // ord, evaluated
