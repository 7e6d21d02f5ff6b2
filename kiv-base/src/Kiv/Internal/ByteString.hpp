// Module Kiv.Internal.ByteString: strict byte strings over pinned or foreign storage.
#pragma once

#include <cstdint>
#include <string_view>

#include "Kiv/Internal/ByteString.data.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::ByteString {

/*
 * A ByteString is BS addr owner len: len bytes at addr, which lie inside the storage `owner`
 * keeps alive (Kiv.Internal.Foreign's ForeignPtrContents: a pinned byte array, C memory with its
 * finaliser, or memory nothing releases).  Code that reads the bytes keeps the owner alive while it
 * does (Foreign::keep_alive), since the address alone does not.
 */

/// The three parts of a byte string (evaluating it): its data address, its storage owner, its
/// length in bytes.
rts::Addr data_address(rts::Ref s);
rts::Ref storage_owner(rts::Ref s);
int64_t length_bytes(rts::Ref s);

/// A byte string of a copy of the bytes, in a fresh pinned byte array.
rts::Ref from_bytes(std::string_view bytes);
/// The bytes of a byte string; they stay where they are while its owner lives.
std::string_view bytes_of(rts::Ref s);

/// pack: from a list of Word8, evaluated whole; unpack: the list of its Word8 bytes.
rts::Ref pack(rts::Ref bytes);
rts::Ref unpack(rts::Ref s);
extern const rts::Ref pack_closure, unpack_closure;

}  // namespace Kiv::Internal::ByteString
