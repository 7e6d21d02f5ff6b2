// Module Kiv.Internal.ShortByteString: immutable byte strings in a byte array of exactly their
// length (no terminator; a 0 byte is stored like any other).
#pragma once

#include <string>
#include <string_view>

#include "Kiv/Internal/ShortByteString.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::ShortByteString {

/// A short byte string of the bytes, and the bytes of one.
rts::Ref from_bytes(std::string_view bytes);
std::string_view bytes_of(rts::Ref s);

extern const rts::Ref empty;
/// pack: from a list of Word8 (evaluated whole); unpack: the list of its Word8 bytes.
rts::Ref pack(rts::Ref bytes);
rts::Ref unpack(rts::Ref s);
rts::Ref length(rts::Ref s);
/// append: a result longer than a machine integer holds raises "append: length overflow".
rts::Ref append(rts::Ref a, rts::Ref b);
/// take, drop and splitAt clamp the count to 0 .. length.
rts::Ref take(rts::Ref n, rts::Ref s);
rts::Ref drop(rts::Ref n, rts::Ref s);
rts::Ref splitAt(rts::Ref n, rts::Ref s);
extern const rts::Ref pack_closure, unpack_closure, length_closure, append_closure, take_closure,
    drop_closure, splitAt_closure;

/// Equality and the order of bytes as unsigned numbers, a prefix first.
rts::Ref Eq_ShortByteString_op_eq_eq(rts::Ref a, rts::Ref b);
rts::Ref Ord_ShortByteString_compare(rts::Ref a, rts::Ref b);
/// The textual form: the bytes as characters U+0000..U+00FF, written as a string literal
/// ("ab\n\200\&1").
std::string show_bytes(std::string_view bytes);
rts::Ref Show_ShortByteString_show(rts::Ref s);
extern const rts::Ref Eq_ShortByteString_op_eq_eq_closure, Ord_ShortByteString_compare_closure,
    Show_ShortByteString_show_closure;

}  // namespace Kiv::Internal::ShortByteString
