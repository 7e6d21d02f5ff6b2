// The heap inspector's view of an object: its size, a consistent copy of its words and its
// references in the inspector's order (unpackClosure#, closureSize#; rts/unpack.cpp).
#pragma once

#include "rts/object.hpp"

namespace rts {

/*
 * Where the inspector expects a reference and the object holds none (an empty queue, a thread
 * without a transaction, a weak pointer without finaliser), unpackClosure# gives one of two static
 * objects, constructors without fields:
 *
 *   end_of_queue   "kiv-rts:Kiv.Rts.Heap.EndOfQueue": the end of a queue of waiting threads or of
 *                  queued exceptions, the next weak pointer of a key when there is none, and the
 *                  value of an empty MVar
 *   no_object      "kiv-rts:Kiv.Rts.Heap.NoObject": every other absent reference
 */
extern const Ref end_of_queue;
extern const Ref no_object;

/// The size in words of the object r refers to, as unpackClosure# copies it (header included).
/// Never evaluates r.
size_t closure_size(Ref r);

/*
 * Views of objects whose words another thread changes under a lock of their own (mvar.cpp,
 * weak.cpp).  Each copies the object's first `n` words to `words` and writes its references, in
 * the inspector's order, to the scanned memory at `refs`, both under the object's lock; an absent
 * reference is written as null.
 *
 *   mvar_view: [first waiter's thread object][last waiter's thread object][value]
 *   weak_view: [C finalisers][key][value][finaliser][next weak pointer of the key]
 */
void mvar_view(Obj* mvar, size_t n, Word* words, Word* refs);
void weak_view(Obj* weak, size_t n, Word* words, Word* refs);

}  // namespace rts
