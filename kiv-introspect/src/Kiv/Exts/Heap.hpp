// Module Kiv.Exts.Heap: a live value's heap object described as a GenClosure of boxes, and the
// decoding of an object's words, info table and references that a caller holds already.
#pragma once

#include <cstdint>

#include "Kiv/Exts/Heap.data.hpp"
#include "Kiv/Exts/Heap/ClosureTypes.hpp"
#include "Kiv/Exts/Heap/Closures.hpp"
#include "Kiv/Exts/Heap/InfoTable.hpp"
#include "Kiv/Exts/Heap/Utils.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap {

/*
 * Note [Decoding heap objects]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A decoding is an action whose result is a GenClosure left unevaluated.  The action takes the
 * object's snapshot (unpackClosure#: the info record's address, a private copy of its words, its
 * references), reads the info table, runs the checks of the closure type and, for a constructor,
 * the action giving its names; a failed check raises then, as a user error of the input/output
 * system (or, for a weak pointer of fewer than four references, an error call with its call
 * stack).  Everything else happens when the result is demanded: the constructor is built, its
 * strict fields forced (each reference, the first cell of each list, the three names of a
 * constructor), and the errors of a weak pointer of more than five references and of a thread
 * object of more than seven are raised.  The lists of words (the non-pointer words, a byte array's
 * contents, a byte-code object's bitmap) and the list of boxes are made as they are walked, from
 * the private copy, so a later change of a mutable object changes no description already made.
 *
 * An object that never changes (a constructor, a function value) needs no snapshot: its own
 * words are as private as a copy would be, and the description reads them when it is demanded.
 * A description keeps the object alive instead of a copy of it, which keeps alive what the copy's
 * references would.
 *
 * The words given are never read outside the byte array: a count of words the kind needs and the
 * array lacks is a failed check.  The info table and the names are read where the caller says;
 * nothing can check that such an address is a real info table.
 */

/// getClosureData: the HasHeapRep record's one operation, a function of the value and the world.
rts::Ref getClosureData(rts::Ref record);
extern const rts::Ref getClosureData_closure;

/*
 * The nine instances, by the representation of the value: a reference to a heap object, lifted (an
 * ordinary value, perhaps a thunk) or unlifted (an array, a variable), decodes the object; a
 * machine number or address gives IntClosure PInt n and so on, without looking at the heap.
 */
extern const rts::Ref HasHeapRep_LiftedRep, HasHeapRep_UnliftedRep, HasHeapRep_Int_h,
    HasHeapRep_Word_h, HasHeapRep_Int64_h, HasHeapRep_Word64_h, HasHeapRep_Addr_h,
    HasHeapRep_Float_h, HasHeapRep_Double_h;
rts::Ref HasHeapRep_Int_h_getClosureData(int64_t x, rts::World);
rts::Ref HasHeapRep_Word_h_getClosureData(uint64_t x, rts::World);
rts::Ref HasHeapRep_Int64_h_getClosureData(int64_t x, rts::World);
rts::Ref HasHeapRep_Word64_h_getClosureData(uint64_t x, rts::World);
rts::Ref HasHeapRep_Addr_h_getClosureData(rts::Addr x, rts::World);
rts::Ref HasHeapRep_Float_h_getClosureData(float x, rts::World);
rts::Ref HasHeapRep_Double_h_getClosureData(double x, rts::World);

/// getClosureDataFromHeapObject: the action describing the heap object of x, which it never
/// evaluates (a thunk is described as a thunk).  A closure type above 65 fails when the action
/// runs; a thread or stack object gives UnsupportedClosure (decode its words with
/// getClosureDataFromHeapRep).
rts::Ref getClosureDataFromHeapObject(rts::Ref x, rts::World);
/// getBoxedClosureData: evaluates the box (not its content) and describes what it refers to.
rts::Ref getBoxedClosureData(rts::Ref box, rts::World);
/// getClosureDataFromHeapRep: the description of an object given as its words (a byte array), the
/// address of its info record (a Ptr) and its references (a list of b), the info record read in
/// the plain layout and the names of a constructor read from its description.
rts::Ref getClosureDataFromHeapRep(rts::Ref words, rts::Ref itbl_ptr, rts::Ref pts, rts::World);
/// getClosureDataFromHeapRepPrim: the same from a StgInfoTable and an action giving a
/// constructor's (package, module, name), run only for constructors; the decoder of cost-centre
/// stacks is taken and not used.
rts::Ref getClosureDataFromHeapRepPrim(rts::Ref con_names, rts::Ref decode_ccs, rts::Ref itbl,
                                       rts::Ref words, rts::Ref pts, rts::World);
extern const rts::Ref getClosureDataFromHeapObject_closure, getBoxedClosureData_closure,
    getClosureDataFromHeapRep_closure, getClosureDataFromHeapRepPrim_closure;

}  // namespace Kiv::Exts::Heap
