// The exception raised when a run-time operation is given an argument it cannot honour.
#pragma once

#include <string>

#include "rts/object.hpp"

namespace rts {

/*
 * A run-time operation given a size it cannot allocate or a range outside its object (a negative
 * element count, a byte count that overflows, an alignment that is not a power of two) raises an
 * InvalidArgument exception of module Kiv.Rts.Exception before it allocates or writes anything.
 * The exception's text names the operation: "newArray#: negative element count -1".
 *
 * The value is [InvalidArgument info][text]: one field, a byte array holding the NUL-terminated
 * text.
 */
[[noreturn]] void raise_invalid_argument(const char* operation, const std::string& problem);

// The text of an InvalidArgument exception value, or nullptr for any other value.
const char* invalid_argument_text(Ref exception);

// A panic that names the operation: "newArray#: out of memory (...)".
[[noreturn]] void panic_in(const char* operation, const std::string& problem);

}  // namespace rts
