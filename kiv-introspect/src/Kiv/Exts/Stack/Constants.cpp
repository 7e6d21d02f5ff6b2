// Module Kiv.Exts.Stack.Constants: the frame offsets and sizes, and bytesToWords.
#include "Kiv/Exts/Stack/Constants.hpp"

#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Exts::Stack::Constants {

using rts::Ref;

// Both newtypes are represented by an Int, so the constructors and selectors all return their
// argument unchanged.
Ref ByteOffset(Ref n) { return n; }
Ref WordOffset(Ref n) { return n; }
Ref offsetInBytes(Ref offset) { return offset; }
Ref offsetInWords(Ref offset) { return offset; }
constinit const Ref ByteOffset_closure = RTS_FUN(ByteOffset);
constinit const Ref WordOffset_closure = RTS_FUN(WordOffset);
constinit const Ref offsetInBytes_closure = RTS_FUN(offsetInBytes);
constinit const Ref offsetInWords_closure = RTS_FUN(offsetInWords);

// The call site whose stack, alignment_stack, is passed to the error that misaligned raises.
KIV_CALL_SITE(alignment, "error", "kiv-introspect", "Kiv.Exts.Stack.Constants",
              "libraries/kiv-introspect/Kiv/Exts/Stack/Constants", 121, 7, 121, 12);

namespace {

inline constexpr char kAlignment[] = "Unexpected struct alignment!";

// The error of a misaligned offset: one constant, raised again on every demand.
Ref misaligned() {
  return Kiv::Internal::Exception::error(alignment_stack,
                                         Kiv::Internal::Derived::text(kAlignment, Types::Nil));
}
// Evaluating this static thunk raises the error. It never yields a value to cache, so each demand
// raises it again.
constinit rts::StaticThunk misaligned_closure = rts::static_thunk<misaligned>();

}  // namespace

// Only the low three bits decide: 40 gives 5, while 20 has 4 in those bits and raises.
Ref bytesToWords(Ref offset) {
  int64_t b = Types::unbox_int(offset);
  // The thunk raises when evaluated, so on this path no value is ever returned.
  if ((b & 7) != 0) return rts::eval(RTS_UNTAGGED(misaligned_closure));
  return Types::I_h(b >> 3);
}
// Only forwards to bytesToWords, so it has the same results and the same error.
Ref byteOffsetToWordOffset(Ref offset) { return bytesToWords(offset); }
constinit const Ref bytesToWords_closure = RTS_FUN(bytesToWords);
constinit const Ref byteOffsetToWordOffset_closure = RTS_FUN(byteOffsetToWordOffset);

// A constant Int: its box `name_closure`, and `name`, the evaluated reference to it.
#define KIV_STACK_CONSTANT(name, value)                                                        \
  constinit const rts::StaticObj<1> name##_closure{&Types::I_h_info.info, {rts::Word(value)}}; \
  constinit const Ref name = RTS_TAGGED(name##_closure, Types::I_h_con)

// Each constant is a one-word static box with Int's info table, tagged with the I_h constructor.
// It is already evaluated and needs no thunk.
KIV_STACK_CONSTANT(bytesInWord, 8);
KIV_STACK_CONSTANT(offsetStgClosurePayload, 1);
KIV_STACK_CONSTANT(offsetStgUpdateFrameUpdatee, 1);
KIV_STACK_CONSTANT(offsetStgCatchFrameHandler, 1);
KIV_STACK_CONSTANT(offsetStgCatchSTMFrameCode, 1);
KIV_STACK_CONSTANT(offsetStgCatchSTMFrameHandler, 2);
KIV_STACK_CONSTANT(offsetStgAtomicallyFrameCode, 1);
KIV_STACK_CONSTANT(offsetStgAtomicallyFrameResult, 2);
KIV_STACK_CONSTANT(offsetStgCatchRetryFrameRunningAltCode, 1);
KIV_STACK_CONSTANT(offsetStgCatchRetryFrameRunningFirstCode, 2);
KIV_STACK_CONSTANT(offsetStgCatchRetryFrameAltCode, 3);
KIV_STACK_CONSTANT(offsetStgRetFunFrameSize, 1);
KIV_STACK_CONSTANT(offsetStgRetFunFrameFun, 2);
KIV_STACK_CONSTANT(offsetStgRetFunFramePayload, 3);
// These five are byte offsets, unlike the word offsets around them. 36 is not a multiple of 8, so
// bytesToWords raises the alignment error for offsetStgBCOFrameSize.
KIV_STACK_CONSTANT(offsetStgBCOFrameInstrs, 8);
KIV_STACK_CONSTANT(offsetStgBCOFrameLiterals, 16);
KIV_STACK_CONSTANT(offsetStgBCOFramePtrs, 24);
KIV_STACK_CONSTANT(offsetStgBCOFrameArity, 32);
KIV_STACK_CONSTANT(offsetStgBCOFrameSize, 36);
// Sizes in words, the counts stackFrameSize uses for the fixed part of each frame.
KIV_STACK_CONSTANT(sizeStgClosure, 1);
KIV_STACK_CONSTANT(sizeStgUpdateFrame, 2);
KIV_STACK_CONSTANT(sizeStgCatchFrame, 2);
KIV_STACK_CONSTANT(sizeStgCatchSTMFrame, 3);
KIV_STACK_CONSTANT(sizeStgAtomicallyFrame, 3);
KIV_STACK_CONSTANT(sizeStgCatchRetryFrame, 4);
// The size without its payload; stackFrameSize likewise adds 3 to a RetFun's argument count.
KIV_STACK_CONSTANT(sizeStgRetFunFrame, 3);

}  // namespace Kiv::Exts::Stack::Constants
