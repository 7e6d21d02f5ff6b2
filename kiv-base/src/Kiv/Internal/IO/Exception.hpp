// Module Kiv.Internal.IO.Exception: input/output errors, user errors and the asynchronous
// exceptions, with their Exception records.
#pragma once

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::IO::Exception {

/*
 * IOError handle kind location description errno filename: the handle, error number and file
 * name are Maybe values.  Its text:
 *
 *   [filename ": "] [location ": "] kind-text [" (" description ")"]
 *
 * with the kind's text from Messages.hpp ("does not exist", "user error", ...).
 */
extern const rts::Ref Exception_IOException, Show_IOException;
extern const rts::Ref Exception_AsyncException, Show_AsyncException;

/// userError: the IOException of kind UserError whose description is the message.
rts::Ref userError(rts::Ref message);
/// ioError: the action that raises an IOException with call stack cs.
rts::Ref ioError(rts::Ref cs, rts::Ref e, rts::World);
/// ioException: the same (the name under which array and handle code raise).
rts::Ref ioException(rts::Ref cs, rts::Ref e, rts::World);
extern const rts::Ref userError_closure, ioError_closure, ioException_closure;

/// MonadFail IO: fail raises userError of the message (with an empty call stack).
extern const rts::Ref MonadFail_IO;

}  // namespace Kiv::Internal::IO::Exception
