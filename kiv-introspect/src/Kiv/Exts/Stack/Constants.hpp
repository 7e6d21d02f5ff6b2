// Module Kiv.Exts.Stack.Constants: the offsets and sizes of the frames of a stack chunk, in words
// (WordOffset) and in bytes (ByteOffset).
#pragma once

#include "Kiv/Classes.hpp"
#include "Kiv/Exts/Stack/Constants.data.hpp"
#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Show.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Stack::Constants {

/*
 * ByteOffset and WordOffset wrap an Int and are represented by it: their constructors and
 * selectors (offsetInBytes, offsetInWords) give their argument itself, and their class records
 * are Int's (a WordOffset of 3 shows as 3).
 */
rts::Ref ByteOffset(rts::Ref n);
rts::Ref WordOffset(rts::Ref n);
rts::Ref offsetInBytes(rts::Ref offset);
rts::Ref offsetInWords(rts::Ref offset);
extern const rts::Ref ByteOffset_closure, WordOffset_closure, offsetInBytes_closure,
    offsetInWords_closure;

inline constexpr const rts::Ref& Eq_ByteOffset = Kiv::Classes::Eq_Int;
inline constexpr const rts::Ref& Ord_ByteOffset = Kiv::Classes::Ord_Int;
inline constexpr const rts::Ref& Show_ByteOffset = Kiv::Internal::Show::Show_Int;
inline constexpr const rts::Ref& Num_ByteOffset = Kiv::Internal::Num::Num_Int;
inline constexpr const rts::Ref& Real_ByteOffset = Kiv::Internal::Num::Real_Int;
inline constexpr const rts::Ref& Enum_ByteOffset = Kiv::Internal::Enum::Enum_Int;
inline constexpr const rts::Ref& Integral_ByteOffset = Kiv::Internal::Num::Integral_Int;
inline constexpr const rts::Ref& Eq_WordOffset = Kiv::Classes::Eq_Int;
inline constexpr const rts::Ref& Ord_WordOffset = Kiv::Classes::Ord_Int;
inline constexpr const rts::Ref& Show_WordOffset = Kiv::Internal::Show::Show_Int;
inline constexpr const rts::Ref& Num_WordOffset = Kiv::Internal::Num::Num_Int;
inline constexpr const rts::Ref& Real_WordOffset = Kiv::Internal::Num::Real_Int;
inline constexpr const rts::Ref& Enum_WordOffset = Kiv::Internal::Enum::Enum_Int;
inline constexpr const rts::Ref& Integral_WordOffset = Kiv::Internal::Num::Integral_Int;

/// bytesToWords: the whole words of a ByteOffset (an arithmetic shift by 3, so -8 gives -1); an
/// offset that is not a multiple of 8 raises the error "Unexpected struct alignment!", one
/// constant raised on every such call.  byteOffsetToWordOffset is the same function.
rts::Ref bytesToWords(rts::Ref offset);
rts::Ref byteOffsetToWordOffset(rts::Ref offset);
extern const rts::Ref bytesToWords_closure, byteOffsetToWordOffset_closure;

/*
 * The constants, each an Int: bytesInWord (8); word offsets within frames: the payload of a
 * closure (1), an update frame's updatee (1), a catch frame's handler (1), a CATCH_STM frame's code
 * (1) and handler (2), an ATOMICALLY frame's code (1) and result (2), a CATCH_RETRY frame's
 * running-alternative word (1), first code (2) and alternative code (3), a RET_FUN frame's size
 * (1), function (2) and payload (3); byte offsets within a byte-code object: instrs (8), literals
 * (16), ptrs (24), arity (32), size (36); frame sizes in words: a closure header (1), update (2),
 * catch (2), CATCH_STM (3), ATOMICALLY (3), CATCH_RETRY (4), RET_FUN without payload (3).
 */
extern const rts::Ref bytesInWord, offsetStgClosurePayload, offsetStgUpdateFrameUpdatee,
    offsetStgCatchFrameHandler, offsetStgCatchSTMFrameCode, offsetStgCatchSTMFrameHandler,
    offsetStgAtomicallyFrameCode, offsetStgAtomicallyFrameResult,
    offsetStgCatchRetryFrameRunningAltCode, offsetStgCatchRetryFrameRunningFirstCode,
    offsetStgCatchRetryFrameAltCode, offsetStgRetFunFrameSize, offsetStgRetFunFrameFun,
    offsetStgRetFunFramePayload, offsetStgBCOFrameInstrs, offsetStgBCOFrameLiterals,
    offsetStgBCOFramePtrs, offsetStgBCOFrameArity, offsetStgBCOFrameSize, sizeStgClosure,
    sizeStgUpdateFrame, sizeStgCatchFrame, sizeStgCatchSTMFrame, sizeStgAtomicallyFrame,
    sizeStgCatchRetryFrame, sizeStgRetFunFrame;

}  // namespace Kiv::Exts::Stack::Constants
