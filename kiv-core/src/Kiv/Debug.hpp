// Module Kiv.Debug: a character list and a newline straight to the C library's standard streams.
#pragma once

#include <cstdint>

#include "rts/rts.hpp"

// The C printers (cbits/debug.c): s, then one newline; no flush, the result of the C call ignored.
extern "C" {
/// puts(s): standard output.
void debugLn(const char* s);
/// fprintf(stderr, "%s\n", s): standard error.
void debugErrLn(const char* s);
}

namespace Kiv::Debug {

/*
 * The IO actions copy the characters, each cut to the low 8 bits of its code point and not encoded,
 * into a fresh NUL-terminated byte array and hand that to the C printer.  A code point that is a
 * multiple of 256 becomes a 0 byte and ends the printed text there.  The list must be finite.  An
 * exception from the spine leaves before anything is allocated, one from an element after the count
 * and the allocation; either way nothing is printed.
 */

/// Writes the characters and a newline to standard output; gives unit.
///   debugLn(kiv "abc", world)  prints "abc\n"
rts::Ref debugLn(rts::Ref chars, rts::World);
/// The same on standard error.
rts::Ref debugErrLn(rts::Ref chars, rts::World);

/// The counting step: `count` plus the number of cells of the list, evaluating the spine only.
///   debugErrLn_len(1, "abc")  ==>  4
int64_t debugErrLn_len(int64_t count, rts::Ref chars);
/// The filling step: the low byte of each character's code point from `offset` on in the byte
/// array, then a 0 byte.  The array must have room for them.
void debugErrLn_write(rts::Ref array, int64_t offset, rts::Ref chars, rts::World);

extern const rts::Ref debugLn_closure;
extern const rts::Ref debugErrLn_closure;
extern const rts::Ref debugErrLn_len_closure;
extern const rts::Ref debugErrLn_write_closure;

}  // namespace Kiv::Debug
