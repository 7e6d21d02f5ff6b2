// Module Kiv.Internal.Foreign: foreign pointers, stored values of the machine types, temporary
// memory and C strings.
#pragma once

#include "Kiv/Internal/Foreign.data.hpp"
#include "Kiv/Internal/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Foreign {

/*
 * Note [Finalised objects]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * An object with a finaliser owns something the collector does not see: a handle's State and
 * descriptor, a foreign pointer's C memory and its finaliser cell.  Its finaliser runs once the
 * owner is unreachable, on whichever thread runs finalisers, possibly while another thread is in
 * the middle of a call: the collector knows nothing of a raw address or descriptor copied out of
 * the owner.  So: keep the owner alive across every raw use.  Code that takes the raw part out
 * (the State's address, the descriptor, the C address) holds the owner itself, not a thunk of
 * it, and calls keep_alive(owner) after the last use of the raw part, on every way out: after a
 * lock on the raw part is let go, after a call that may block returns.  A helper that hands the
 * raw part on (withForeignPtr, Handle's with_descriptor) does this for its callee; one that gives
 * it back (unsafeForeignPtrToPtr, handle_fd) leaves it to the caller.  Objects without a
 * finaliser (byte arrays, whose contents keep them alive from any stack) need none of this.
 */
/// Keeps r alive up to this point of the caller (touch).
inline void keep_alive(rts::Ref r) { asm volatile("" : : "r"(r.bits) : "memory"); }

/*
 * Storable records of the machine types.  sizeOf and alignment never evaluate their argument;
 * peeks and pokes read and write at any address, aligned or not, in the processor's byte order.
 * A Char is stored as 4 bytes, Ptr and FunPtr as 8.
 */
extern const rts::Ref Storable_Int, Storable_Word, Storable_Char, Storable_Double, Storable_Float,
    Storable_Int8, Storable_Int16, Storable_Int32, Storable_Int64, Storable_Word8, Storable_Word16,
    Storable_Word32, Storable_Word64, Storable_Ptr, Storable_FunPtr;

/// The fields of a Storable record.
rts::Ref sizeOf(rts::Ref record);
rts::Ref alignment(rts::Ref record);
rts::Ref peekElemOff(rts::Ref record);
rts::Ref pokeElemOff(rts::Ref record);
rts::Ref peekByteOff(rts::Ref record);
rts::Ref pokeByteOff(rts::Ref record);
rts::Ref peek(rts::Ref record);
rts::Ref poke(rts::Ref record);
extern const rts::Ref sizeOf_closure, alignment_closure, peekElemOff_closure, pokeElemOff_closure,
    peekByteOff_closure, pokeByteOff_closure, peek_closure, poke_closure;

/*
 * Foreign pointers.  mallocForeignPtrBytes n: n bytes of pinned heap memory, released by the
 * collector; mallocForeignPtrArray st n: room for n values of the record's type.  A negative n, or
 * a byte count that does not fit a machine integer, raises an error before anything is allocated.
 * newForeignPtr fin p: p with the C finaliser fin (a FunPtr to void fin(void*)), called exactly
 * once: by finalizeForeignPtr, or after the last reference to the foreign pointer is gone.
 */
rts::Ref mallocForeignPtrBytes(rts::Ref n, rts::World);
rts::Ref mallocForeignPtrArray(rts::Ref storable, rts::Ref n, rts::World);
rts::Ref newForeignPtr(rts::Ref finalizer, rts::Ref ptr, rts::World);
rts::Ref newForeignPtr_(rts::Ref ptr, rts::World);
rts::Ref finalizeForeignPtr(rts::Ref fp, rts::World);
/// withForeignPtr fp action: the action on the address, with the memory kept alive meanwhile.
rts::Ref withForeignPtr(rts::Ref fp, rts::Ref action, rts::World);
rts::Ref touchForeignPtr(rts::Ref fp, rts::World);
rts::Ref unsafeForeignPtrToPtr(rts::Ref fp);

/// allocaBytes n action / alloca_ st action (alloca is a macro of the C library): the action on
/// fresh memory that lives as long as it.
rts::Ref allocaBytes(rts::Ref n, rts::Ref action, rts::World);
rts::Ref alloca_(rts::Ref storable, rts::Ref action, rts::World);

/*
 * withCString enc s action: the action on a NUL-terminated copy of s in the encoding (a character
 * it cannot encode raises before the action runs); peekCString enc ptr: the text up to the first
 * NUL, decoded (bad bytes raise, or are replaced or kept as the encoding says).
 */
rts::Ref withCString(rts::Ref encoding, rts::Ref s, rts::Ref action, rts::World);
rts::Ref peekCString(rts::Ref encoding, rts::Ref ptr, rts::World);

extern const rts::Ref mallocForeignPtrBytes_closure, mallocForeignPtrArray_closure,
    newForeignPtr_closure, finalizeForeignPtr_closure, withForeignPtr_closure,
    touchForeignPtr_closure, unsafeForeignPtrToPtr_closure, allocaBytes_closure, alloca_closure,
    withCString_closure, peekCString_closure;

}  // namespace Kiv::Internal::Foreign
