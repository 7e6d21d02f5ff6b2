// Stable pointers and stable names.
#pragma once

#include <cstdint>

#include "rts/object.hpp"

namespace rts {

/*
 * A stable pointer is a raw word that stands for a value and keeps it alive until it is freed; it
 * may travel through C.  0 is no stable pointer.  Using one that is not in use is a panic.
 */
Word make_stable_ptr(Ref value);
Ref deref_stable_ptr(Word p);
void free_stable_ptr(Word p);

/*
 * A stable name is an object [info][number] that stands for the identity of a heap object: the same
 * object (a thunk and the value it was evaluated to count as one) gives the same stable name object
 * for as long as the object lives, so stable names compare by identity.  It does not keep the
 * object alive.  Numbers count from 1.
 */
Ref make_stable_name(Ref value);
inline int64_t stable_name_number(Ref name) { return int64_t(payload(name.obj())[0]); }

}  // namespace rts
