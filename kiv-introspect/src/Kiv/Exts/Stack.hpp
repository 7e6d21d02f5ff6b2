// Module Kiv.Exts.Stack: decoded stacks (decodeStack, the stack types) and the size of a decoded
// frame.
#pragma once

#include "Kiv/Exts/Heap/Closures.hpp"
#include "Kiv/Exts/Stack/Decode.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Stack {

using Decode::decodeStack;
using Decode::decodeStack_closure;

/// stackFrameSize: the words a decoded frame took on its chunk, as an Int: UpdateFrame,
/// CatchFrame and UnderflowFrame 2, CatchStmFrame and AtomicallyFrame 3, CatchRetryFrame 4,
/// RetSmall and RetBig 1, RetFun 3 and RetBCO 2 more than their payloads.  A StopFrame, whose size
/// the decoding does not keep, raises the error "Unexpected stack frame type".
rts::Ref stackFrameSize(rts::Ref frame);
extern const rts::Ref stackFrameSize_closure;

}  // namespace Kiv::Exts::Stack
